// Every window as assistive technology and the keyboard meet it: each control that Tab reaches
// has a name to be read out, the add-a-plan field and the stake form work by keys alone, and
// focus shows.
#include "app/add_plan_dialog.h"
#include "app/analysis_window.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/settings_dialog.h"
#include "app/source_agreement_dialog.h"
#include "app/stake_figures_model.h"
#include "app/stake_window.h"
#include "support/desktop_fixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace zorlith {
namespace {

using namespace testing_support;

// A day of the service at this period holds 30 draws, so that a run by keys is small.
const QString kSmallDayPeriod = QStringLiteral("2880");

QString Described(QWidget* widget) {
    QString path = QString::fromLatin1(widget->metaObject()->className());
    for (QWidget* parent = widget->parentWidget(); parent != nullptr && !parent->isWindow();
         parent = parent->parentWidget()) {
        path.prepend(QString::fromLatin1(parent->metaObject()->className()) + QLatin1Char('/'));
    }
    return path + QLatin1Char('#') + widget->objectName();
}

// What a screen reader calls the widget: its accessible name, or what Qt makes of its own text
// or its label.
QString SpokenName(QWidget* widget) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access == nullptr ? QString() : access->text(QAccessible::Name).trimmed();
}

struct FocusWalk {
    int controls = 0;
    QStringList unnamed;
};

// Follows the window's focus chain once round and looks at every control Tab can reach.
FocusWalk WalkFocusChain(QWidget* window) {
    FocusWalk walk;
    QWidget* widget = window;
    // The chain is a ring; the bound only guards against a broken one.
    for (int step = 0; step < 10'000; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == window) {
            break;
        }
        // A widget whose focus goes to another is met as that one.
        if (widget->window() != window || (widget->focusPolicy() & Qt::TabFocus) == 0 ||
            widget->focusProxy() != nullptr) {
            continue;
        }
        // The inner part that takes the focus of a compound control (a web view's page) may
        // speak with the control's name.
        QWidget* control = widget;
        for (QWidget* outer = widget->parentWidget(); outer != nullptr && outer != window;
             outer = outer->parentWidget()) {
            if (outer->focusProxy() == widget) {
                control = outer;
            }
        }
        ++walk.controls;
        if (SpokenName(widget).isEmpty() && SpokenName(control).isEmpty()) {
            walk.unnamed.append(Described(control));
        }
    }
    return walk;
}

class KeyboardAccessTest : public DesktopFixture {
protected:
    AnalysisWindow& analysis() { return *app_->analysisWindow(); }
    bool backtestLoaded() {
        return analysis().statusLabel()->text().startsWith(QStringLiteral("回测：服务最近"));
    }
    // The analysis window, active and with its back-test.
    void openAnalysis() {
        app_->openAnalysis();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&analysis()));
        ASSERT_TRUE(ProcessEventsUntil([&] { return backtestLoaded(); }, 30000))
            << analysis().statusLabel()->text().toStdString();
    }
    // Presses the button by keys: focus, then the space bar, as a keyboard user does.
    static void Press(QPushButton* button) {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }
    StakeWindow* openStake() {
        analysis().table()->selectRow(0);
        Press(analysis().stakeButton());
        StakeWindow* window = app_->stakeWindow(ToQString(app_->roster().rows().front().plan));
        if (window != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
        return window;
    }
};

TEST(FocusWalkTest, FindsAControlWithoutAName) {
    QWidget window;
    auto* named = new QLineEdit(&window);
    named->setAccessibleName(QStringLiteral("有名字"));
    auto* unnamed = new QLineEdit(&window);
    unnamed->setObjectName(QStringLiteral("nameless"));
    new QPushButton(QStringLiteral("按钮"), &window);
    const FocusWalk walk = WalkFocusChain(&window);
    EXPECT_EQ(walk.controls, 3);
    EXPECT_EQ(walk.unnamed, QStringList{QStringLiteral("QLineEdit#nameless")});
}

TEST_F(KeyboardAccessTest, EveryControlThatTabReachesHasAName) {
    startOnFallback({QStringLiteral("--period"), kSmallDayPeriod});
    openAnalysis();
    analysis().openAddPlan();
    StakeWindow* stake = openStake();
    ASSERT_NE(stake, nullptr);
    app_->openSettings();
    ASSERT_NE(app_->settingsDialog(), nullptr);
    app_->sourceAgreementRead(SourceAgreement{
        1,
        2,
        {FeedDisagreement{"20250610042", "http://127.0.0.1:1/feed", "03,10,01,02,04,05,06,07,08,09",
                          "2025-06-10 16:34:05", std::nullopt}}});
    Q_EMIT app_->mainWindow().statusLine()->linkActivated(QStringLiteral("sources"));
    ASSERT_NE(app_->sourceDetails(), nullptr);

    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"main window", &app_->mainWindow()},
        {"analysis window", &analysis()},
        {"add-a-plan dialog", analysis().addPlanDialog()},
        {"stake window", stake},
        {"settings dialog", app_->settingsDialog()},
        {"source details", app_->sourceDetails()},
    };
    for (const auto& [name, window] : windows) {
        const FocusWalk walk = WalkFocusChain(window);
        EXPECT_GT(walk.controls, 0) << name;
        EXPECT_TRUE(walk.unnamed.isEmpty())
            << name << ": " << walk.unnamed.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(KeyboardAccessTest, APlanIsAddedByKeysAlone) {
    startOnFallback();
    openAnalysis();
    const int rows = analysis().model()->rowCount();
    Press(analysis().addPlanButton());
    AddPlanDialog* dialog = analysis().addPlanDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(dialog->focusWidget(), dialog->field());

    // Tab leaves the field for a named button and Shift+Tab comes back.
    QTest::keyClick(dialog->field(), Qt::Key_Tab);
    auto* button = qobject_cast<QPushButton*>(dialog->focusWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(SpokenName(button).isEmpty());
    QTest::keyClick(button, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(dialog->focusWidget(), dialog->field());

    // Typed, Enter shows its back-test, and Enter again adds it.
    QSignalSpy shown(dialog, &AddPlanDialog::previewShown);
    QSignalSpy added(dialog, &AddPlanDialog::planAdded);
    TypeKeys(dialog->field(), QStringLiteral("冠军单双 反上期 龙3"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(dialog->reading()->text().contains(QStringLiteral("随机95%范围")))
        << dialog->reading()->text().toStdString();
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(analysis().model()->rowCount(), rows + 1);
    EXPECT_TRUE(dialog->field()->text().isEmpty());

    // Escape closes it.
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(KeyboardAccessTest, TheStakeFormRunsByKeysAndEscapeStopsThenCloses) {
    startOnFallback({QStringLiteral("--period"), kSmallDayPeriod});
    openAnalysis();
    StakeWindow* window = openStake();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->focusWidget(), window->ladderChoice());
    QTest::keyClick(window->ladderChoice(), Qt::Key_Down);
    EXPECT_EQ(window->ladderChoice()->currentIndex(), static_cast<int>(LadderPreset::Doubling));

    // Tab goes down the form as it reads; each figure is typed over.
    const std::vector<QWidget*> formOrder = {
        window->ladderChoice(), window->edgeChoice(),  window->edgeBox(),   window->oddsChoice(),
        window->oddsBox(),      window->bankrollBox(), window->targetBox(), window->daysBox(),
        window->runsBox(),      window->seedBox(),     window->runButton()};
    const std::map<QWidget*, QString> typed = {{window->bankrollBox(), QStringLiteral("100")},
                                               {window->runsBox(), QStringLiteral("20")},
                                               {window->seedBox(), QStringLiteral("7")}};
    size_t reached = 0;
    std::vector<QWidget*> visited;
    for (int tab = 0; tab < 20 && window->focusWidget() != window->seedBox(); ++tab) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        QWidget* focus = window->focusWidget();
        const auto at = std::ranges::find(formOrder, focus);
        ASSERT_NE(at, formOrder.end()) << Described(focus).toStdString();
        ASSERT_GT(static_cast<size_t>(at - formOrder.begin()), reached)
            << "Tab went back to " << Described(focus).toStdString();
        reached = static_cast<size_t>(at - formOrder.begin());
        visited.push_back(focus);
        if (const auto text = typed.find(focus); text != typed.end()) {
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(focus, text->second);
        }
    }
    for (const auto& [box, text] : typed) {
        EXPECT_NE(std::ranges::find(visited, box), visited.end()) << Described(box).toStdString();
    }

    // Enter in the last figure runs the form with what was typed.
    QSignalSpy sessions(window, &StakeWindow::randomSessionsEnded);
    QSignalSpy real(window, &StakeWindow::realPathEnded);
    QTest::keyClick(window->seedBox(), Qt::Key_Return);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !sessions.isEmpty() && !real.isEmpty(); }, 30000))
        << window->statusLabel()->text().toStdString();
    ASSERT_TRUE(window->figures()->random().has_value());
    EXPECT_EQ(window->figures()->random()->runs, 20);
    EXPECT_EQ(window->bankrollBox()->value(), 100.0);
    EXPECT_EQ(window->seedBox()->value(), 7);

    // A long run is stopped by Escape, and Escape then closes the window.
    window->runsBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->runsBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(window->runsBox(), QStringLiteral("1000000"));
    QTest::keyClick(window->runsBox(), Qt::Key_Return);
    ASSERT_TRUE(window->running());
    QTest::keyClick(window->runsBox(), Qt::Key_Escape);
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window->running(); }, 30000));
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window->runsBox(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// A control looks different with the focus than without it, so whoever works a window by keys
// sees where the next key goes: the skin's buttons and the framed parts of the main window.
TEST_F(KeyboardAccessTest, FocusShows) {
    startOnFallback({QStringLiteral("--period"), kSmallDayPeriod});
    openAnalysis();
    StakeWindow* stake = openStake();
    ASSERT_NE(stake, nullptr);
    MainWindow& main = app_->mainWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    const std::vector<std::pair<QWidget*, QWidget*>> controls = {
        {main.findChild<QWidget*>(QStringLiteral("编辑框1")), &main},
        {main.findChild<QWidget*>(QStringLiteral("超级列表框2")), &main},
        {main.findChild<QWidget*>(QStringLiteral("按钮_清理计划")), &main},
        {stake->runButton(), stake},
    };
    for (const auto& [control, window] : controls) {
        ASSERT_NE(control, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        control->clearFocus();
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << Described(control).toStdString();
        EXPECT_NE(control->grab().toImage(), unfocused) << Described(control).toStdString();
    }
}

} // namespace
} // namespace zorlith
