/*
 * Tests MainWindow through a fixture that hands it a dialog recorder, a link recorder and handlers
 * that only count their calls, so each test checks the window's own effects. The tests cover where
 * each control sits, the draw timer, countdown repaints, copy and clear, the read-only plan text
 * box and the strip of links. The link tests check the layout, the handling of clicked addresses
 * and the escaping of titles.
 */
#include "app/main_window.h"
#include "support/app_test_support.h"
#include "support/row_name.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <gtest/gtest.h>

namespace zorlith {
namespace {

using namespace testing_support;

// The recorders and counters are declared before window_ because members are built in declaration
// order. MainWindow takes references to dialogs_ and links_, and its handlers capture this, so
// window_ must come last or it would see members that are not yet built.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindow& window() { return window_; }

    RecordingDialogs dialogs_;
    RecordingLinks links_;
    int clears_ = 0;
    int ticks_ = 0;
    int analysisOpens_ = 0;
    // Designated initializers must follow the declaration order of MainWindowHandlers. .closed is
    // left empty because no test here counts closes.
    MainWindow window_{dialogs_, links_,
                       MainWindowHandlers{.drawTimerTick = [this] { ++ticks_; },
                                          .clearPlan = [this] { ++clears_; },
                                          .closed = {},
                                          .openAnalysis = [this] { ++analysisOpens_; }}};
};

// A null text means only the geometry is checked. An empty string still checks that the control
// starts with no text.
struct ControlRow {
    const char* name;
    QRect geometry;
    const char* text;
};

TEST_F(MainWindowTest, WindowHasItsCaptionSizeAndPosition) {
    EXPECT_EQ(window().windowTitle(), QStringLiteral("ZorlithPK10平刷冠军单双"));
    EXPECT_EQ(window().geometry(), QRect(50, 50, 900, 664));
    EXPECT_FALSE(window().isVisible());
}

// Geometry is relative to the parent widget. 透明标签_期号 at (8,8) is measured inside 分组框3, which is
// its parent, not inside the window.
TEST_F(MainWindowTest, EveryControlHasItsPlaceSizeAndInitialText) {
    const ControlRow rows[] = {
        {"分组框3", QRect(5, 0, 259, 85), nullptr},
        {"透明标签_期号", QRect(8, 8, 136, 24), "PK拾第556342期："},
        {"透明标签_开奖号码", QRect(8, 30, 240, 24), "03 10 06 07 04 05 08 02 01 09"},
        {"透明标签2", QRect(96, 56, 104, 18), "开奖剩余时间： "},
        {"透明标签4", QRect(195, 58, 54, 15), "00:00"},
        {"超文本浏览框1", QRect(5, 112, 259, 480), nullptr},
        {"编辑框1", QRect(266, 4, 358, 588), ""},
        {"按钮3", QRect(564, 568, 40, 20), "复制"},
        {"超级列表框2", QRect(624, 4, 264, 564), nullptr},
        {"按钮_清理计划", QRect(624, 571, 264, 20), "清理计划并重新获取"},
        {"分组框2", QRect(4, 594, 884, 40), nullptr},
        {"超级链接框2", QRect(4, 12, 96, 20), nullptr},
        {"按钮_计划分析", QRect(788, 638, 100, 22), "计划分析 F2"},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* control = window().findChild<QWidget*>(QString::fromUtf8(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), row.geometry);
        if (row.text == nullptr) {
            continue;
        }
        // Text is compared only for labels, push buttons and plain text edits. For any other kind
        // of control that has a text in its row, only the geometry is checked.
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
        } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
            EXPECT_EQ(box->toPlainText(), QString::fromUtf8(row.text));
        }
    }
}

TEST_F(MainWindowTest, LabelsSitInTheDrawFrameAndTheTemplateInTheLinkStrip) {
    EXPECT_EQ(window().issueLabel()->parentWidget()->objectName(), QStringLiteral("分组框3"));
    EXPECT_EQ(window().countdownValue()->parentWidget()->objectName(), QStringLiteral("分组框3"));
    EXPECT_EQ(window().linkTemplate()->parentWidget(), window().linkStrip());
    EXPECT_TRUE(window().linkTemplate()->isHidden());
}

TEST_F(MainWindowTest, HistoryListHasTwoColumnsOfTheirWidths) {
    QTreeWidget* list = window().historyList();
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("期号"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("开奖结果"));
    EXPECT_EQ(list->columnWidth(0), 50);
    EXPECT_EQ(list->columnWidth(1), 195);
}

// childAt returns the topmost child under the point. The copy button spans x 564 to 604 and y 568
// to 588, which lies inside 编辑框1 (x 266 to 624, y 4 to 592). Equality therefore means the button
// is stacked above the text box.
TEST_F(MainWindowTest, CopyButtonSitsAboveThePlanTextBox) {
    window().show();
    const QPoint inside = window().copyButton()->geometry().center();
    EXPECT_EQ(window().childAt(inside), window().copyButton());
}

// Only direct children are checked, and top-level windows are excluded. The button covers y 638 to
// 660, which sits below 分组框2, whose area ends at y 634.
TEST_F(MainWindowTest, TheAnalysisButtonCoversNoOtherControl) {
    const QRect button = window().analysisButton()->geometry();
    for (QWidget* control : window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != window().analysisButton() && !control->isWindow()) {
            EXPECT_FALSE(control->geometry().intersects(button))
                << control->objectName().toStdString();
        }
    }
}

// F3 is pressed to show that only F2 is bound. The count must stay at 2.
TEST_F(MainWindowTest, TheButtonAndF2OpenTheAnalysis) {
    window().show();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::mouseClick(window().analysisButton(), Qt::LeftButton);
    EXPECT_EQ(analysisOpens_, 1);
    QTest::keyClick(&window(), Qt::Key_F2);
    EXPECT_EQ(analysisOpens_, 2);
    QTest::keyClick(&window(), Qt::Key_F3);
    EXPECT_EQ(analysisOpens_, 2);
}

TEST_F(MainWindowTest, ShowLatestDrawWritesIssueAndNumbers) {
    window().showLatestDraw("PK拾第1234567期：", "01,02,03,04,05,06,07,08,09,10");
    EXPECT_EQ(window().issueLabel()->text(), QStringLiteral("PK拾第1234567期："));
    EXPECT_EQ(window().numbersLabel()->text(), QStringLiteral("01,02,03,04,05,06,07,08,09,10"));
}

TEST_F(MainWindowTest, NewRowsGoOnTop) {
    window().addHistoryRow("100", "01,02,03,04,05,06,07,08,09,10");
    window().addHistoryRow("101", "10,09,08,07,06,05,04,03,02,01");
    QTreeWidget* list = window().historyList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("101"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("10,09,08,07,06,05,04,03,02,01"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("100"));
}

// The event filter returns false, so painting still happens and is only counted. Five identical
// writes with events processed must cause no paint, and the changed value must cause at least one
// within 2 seconds.
TEST_F(MainWindowTest, AnUnchangedCountdownIsNotWrittenAgain) {
    window().setCountdownValue("01：00");
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    int repaints = 0;
    struct PaintCounter : QObject {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++count;
            }
            return false;
        }
    } counter(repaints);
    window().countdownValue()->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i) {
        window().setCountdownValue("01：00");
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(repaints, 0);
    window().setCountdownValue("00：59");
    EXPECT_TRUE(ProcessEventsUntil([&] { return repaints > 0; }, 2000));
}

// The timer must be idle until it is started. With a 100 ms interval, two ticks within 3 seconds
// show that it really fires.
TEST_F(MainWindowTest, DrawTimerTicksEveryHundredMilliseconds) {
    EXPECT_FALSE(window().drawTimer()->isActive());
    window().startDrawTimer();
    EXPECT_EQ(window().drawTimer()->interval(), 100);
    EXPECT_TRUE(window().drawTimer()->isActive());
    EXPECT_TRUE(ProcessEventsUntil([this] { return ticks_ >= 2; }, 3000));
    window().stopDrawTimer();
    EXPECT_FALSE(window().drawTimer()->isActive());
}

// Closing alone must stop the timer, with no call to stopDrawTimer.
TEST_F(MainWindowTest, ClosingTheWindowStopsTheDrawTimer) {
    window().show();
    window().startDrawTimer();
    window().close();
    EXPECT_FALSE(window().drawTimer()->isActive());
}

// The plan is given with CRLF line ends but read back with LF, so the clipboard is compared with
// \n separators.
TEST_F(MainWindowTest, CopyPutsThePlanOnTheClipboardAndSaysSo) {
    window().planView().replacePlanText("第1期\r\n第2期\r\n");
    QApplication::clipboard()->clear();
    QTest::mouseClick(window().copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("第1期\n第2期\n"));
    EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("已将计划内容复制到剪辑版！")});
}

TEST_F(MainWindowTest, ClearRebuildsThenSaysSo) {
    QTest::mouseClick(window().clearButton(), Qt::LeftButton);
    EXPECT_EQ(clears_, 1);
    EXPECT_EQ(dialogs_.messages, QStringList{QStringLiteral("清理成功！计划已经重新获取。")});
}

// The clipboard is cleared after the box is filled and focused, so the copy tests see only what
// the box puts there.
class PlanTextBoxTest : public MainWindowTest {
protected:
    void SetUp() override {
        window().planView().replacePlanText("计划一\r\n计划二\r\n");
        window().show();
        box()->setFocus();
        QApplication::clipboard()->clear();
    }
    PlanTextBox* box() { return window().planTextBox(); }
    // The plan text with LF line ends, as the box shows it. Every test here checks against it to
    // prove that nothing changed.
    const QString kShown = QStringLiteral("计划一\n计划二\n");
};

TEST_F(PlanTextBoxTest, TypingChangesNothing) {
    QTest::keyClicks(box(), QStringLiteral("abc 123"));
    QTest::keyClick(box(), Qt::Key_Return);
    QTest::keyClick(box(), Qt::Key_Backspace);
    QTest::keyClick(box(), Qt::Key_Delete);
    QTest::keyClick(box(), Qt::Key_Tab);
    EXPECT_EQ(box()->toPlainText(), kShown);
}

// Both paste shortcuts and undo are tried. None of them may alter the text.
TEST_F(PlanTextBoxTest, PasteAndUndoChangeNothing) {
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box(), Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), kShown);
}

TEST_F(PlanTextBoxTest, CtrlCCopiesTheSelection) {
    box()->selectAll();
    QTest::keyClick(box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), kShown);
}

// Selects positions 0 to 3, the first three characters. Ctrl+X must copy them but leave them in
// the box.
TEST_F(PlanTextBoxTest, CtrlXCopiesAndLeavesTheText) {
    QTextCursor cursor = box()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    box()->setTextCursor(cursor);
    QTest::keyClick(box(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("计划一"));
    EXPECT_EQ(box()->toPlainText(), kShown);
}

// Read-only must not block navigation. Left moves from the end to end - 1, and Ctrl+Home moves to
// 0.
TEST_F(PlanTextBoxTest, ArrowKeysStillMoveTheCaret) {
    window().planView().moveCaretToEnd();
    const int end = box()->textCursor().position();
    QTest::keyClick(box(), Qt::Key_Left);
    EXPECT_EQ(box()->textCursor().position(), end - 1);
    QTest::keyClick(box(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(box()->textCursor().position(), 0);
}

// A context menu event is sent straight to the viewport and a right click is made as well, so
// neither path may open a popup or change the text.
TEST_F(PlanTextBoxTest, RightClickOpensNoMenu) {
    const QPoint at(10, 10);
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, at, box()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box()->viewport(), &menuRequest);
    QTest::mouseClick(box()->viewport(), Qt::RightButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(box()->toPlainText(), kShown);
}

// kShown holds 8 UTF-16 units: 3 characters, a newline, 3 characters and a newline. The caret must
// stand at 8.
TEST_F(PlanTextBoxTest, MoveCaretToEndPlacesTheCaretAfterTheLastCharacter) {
    window().planView().moveCaretToEnd();
    EXPECT_EQ(box()->textCursor().position(), kShown.size());
}

struct LinkCount {
    const char* name;
    int count;
};

// gtest finds PrintTo by argument-dependent lookup in this namespace. Failure output then shows
// the count, such as "2 links", instead of raw bytes.
void PrintTo(const LinkCount& row, std::ostream* out) {
    *out << row.count << " links";
}

class LinkLayoutTest : public MainWindowTest, public ::testing::WithParamInterface<LinkCount> {};

// Link i sits at x = 4 + 99 × (i - 1) and is 96 wide, leaving a 3-pixel gap. Link 3, for example,
// sits at x = 202.
TEST_P(LinkLayoutTest, LinksStandSideBySideFromTheTemplate) {
    const int count = GetParam().count;
    std::vector<std::string> titles;
    std::vector<std::string> urls;
    for (int i = 1; i <= count; ++i) {
        titles.push_back("链接" + std::to_string(i));
        urls.push_back("http://127.0.0.1/ad/" + std::to_string(i));
    }
    window().layOutLinks(titles, urls);
    window().show();

    QList<QLabel*> links;
    // findChildren also returns the hidden template, so it is skipped. Only the copies made by
    // layOutLinks are counted.
    for (QLabel* label : window().linkStrip()->findChildren<QLabel*>()) {
        if (label != window().linkTemplate()) {
            links.push_back(label);
        }
    }
    ASSERT_EQ(links.size(), count);
    EXPECT_TRUE(window().linkTemplate()->isHidden());
    for (int i = 1; i <= count; ++i) {
        SCOPED_TRACE(i);
        QLabel* link = links[i - 1];
        EXPECT_EQ(link->geometry(), QRect(4 + 99 * (i - 1), 12, 96, 20));
        EXPECT_TRUE(link->isVisible());
        EXPECT_TRUE(link->text().contains(QString::fromStdString(titles[size_t(i - 1)])));
    }
    // The strip cuts off what lies beyond its right edge.
    const int stripWidth = window().linkStrip()->width();
    for (QLabel* link : links) {
        SCOPED_TRACE(link->x());
        // A link wholly past the edge shows 0 pixels, and one cut by the edge shows the rest. For
        // example, a link at x = 796 in a strip 884 wide would show 88 of its 96 pixels.
        const int shownWidth = std::clamp(stripWidth - link->x(), 0, link->width());
        EXPECT_EQ(link->visibleRegion().boundingRect().width(), shownWidth);
    }
}

// The three instances cover an empty strip, a short row and a row that overruns the strip. RowName
// names each instance.
INSTANTIATE_TEST_SUITE_P(Counts, LinkLayoutTest,
                         ::testing::Values(LinkCount{"NoLinks", 0}, LinkCount{"TwoLinks", 2},
                                           LinkCount{"TenLinksPastTheStripsEnd", 10}),
                         RowName);

// linkActivated is emitted directly rather than by a click. Of the two addresses, only the https
// one may reach links_.opened, and the file: address must not be recorded.
TEST_F(MainWindowTest, ClickingALinkOpensItsAddressInTheBrowser) {
    window().layOutLinks({"官网", "坏链接"}, {"https://127.0.0.1/home", "file:///etc/passwd"});
    auto links = window().linkStrip()->findChildren<QLabel*>();
    QLabel* first = nullptr;
    QLabel* second = nullptr;
    for (QLabel* link : links) {
        if (link->text().contains(QStringLiteral("官网"))) {
            first = link;
        } else if (link->text().contains(QStringLiteral("坏链接"))) {
            second = link;
        }
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Q_EMIT first->linkActivated(QStringLiteral("https://127.0.0.1/home"));
    Q_EMIT second->linkActivated(QStringLiteral("file:///etc/passwd"));
    ASSERT_EQ(links_.opened.size(), 1u);
    EXPECT_EQ(links_.opened[0], QUrl(QStringLiteral("https://127.0.0.1/home")));
}

// The title's angle brackets must arrive as &lt; and &gt;, so the tags show as text and do not
// make the title bold. The double quote in the address must appear as &quot;.
TEST_F(MainWindowTest, LinkTitlesAreShownAsTextNotMarkup) {
    window().layOutLinks({"<b>粗</b>"}, {"http://127.0.0.1/\"x"});
    QLabel* link = nullptr;
    for (QLabel* label : window().linkStrip()->findChildren<QLabel*>()) {
        if (label != window().linkTemplate()) {
            link = label;
        }
    }
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;")));
    EXPECT_TRUE(link->text().contains(QStringLiteral("&quot;x")));
}

} // namespace
} // namespace zorlith
