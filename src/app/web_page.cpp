#include "app/web_page.h"

namespace zorlith {

namespace {

// Stands in for a new window: hands its first address to the system's browser and goes away.
class PopupForwarder final : public QWebEnginePage {
public:
    PopupForwarder(ExternalLinks& links, QObject* parent) : QWebEnginePage(parent), links_(links) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        OpenWebAddress(links_, url);
        deleteLater();
        return false;
    }

private:
    ExternalLinks& links_;
};

} // namespace

GuardedWebPage::GuardedWebPage(ExternalLinks& links, QObject* parent)
    : QWebEnginePage(parent), links_(links) {}

void GuardedWebPage::loadOwnPage(const QUrl& url) {
    ownPage_ = url;
    setUrl(url);
}

bool GuardedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                             bool isMainFrame) {
    // The page's own choices differ from it only in the query.
    const auto page = [](const QUrl& address) {
        return address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    };
    const bool ownPage = !ownPage_.isEmpty() && page(url) == page(ownPage_);
    if (!startupComplete_ || !isMainFrame || ownPage) {
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    OpenWebAddress(links_, url);
    return false;
}

QWebEnginePage* GuardedWebPage::createWindow(WebWindowType) {
    return new PopupForwarder(links_, this);
}

} // namespace zorlith
