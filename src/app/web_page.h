#pragma once

#include "app/external_links.h"

#include <QUrl>
#include <QWebEnginePage>

namespace zorlith {

// The embedded page. The program's own page always loads in the window, with its reloads and
// its own choices (the same scheme, host, port and path, another query); until start-up
// completes other navigations of the page proceed too; afterwards they are cancelled and their
// addresses go to the system's browser, so the page in the window stays. The page keeps what
// it decides on itself, since the engine asks about a navigation whenever it gets to it, which
// may be long after the load was asked for.
class GuardedWebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    GuardedWebPage(ExternalLinks& links, QObject* parent);

    void loadOwnPage(const QUrl& url);
    void setStartupComplete() { startupComplete_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // A link that asks for a new window goes to the system's browser as well.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    ExternalLinks& links_;
    QUrl ownPage_;
    bool startupComplete_ = false;
};

} // namespace zorlith
