// Notices of finished downloads: which state changes are news, their texts in both languages,
// and at most one notice a second with the rest summed up in the next.
#include "bridge/language.h"
#include "tracking/finish_notifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// A task record with only its view state and target path set; every other field keeps its default.
CTaskViewInfo Task(int viewState, const char* target) {
    CTaskViewInfo record;
    record.viewState = viewState;
    record.targetPath = QString::fromUtf8(target);
    return record;
}

// Records each notice instead of showing it, so tests can count the notices and read their title,
// body and task.
class FakeSender : public INoticeSender {
public:
    void Send(const Notice& notice) override { sent.push_back(notice); }
    std::vector<Notice> sent;
};

class FinishNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { ApplyLanguage(kLanguageEnglish); }
    // Switches back to English because the language test below changes languages.
    void TearDown() override { ApplyLanguage(kLanguageEnglish); }

    FakeSender m_sender;
    // The fake time starts one hour past the steady clock's epoch, and the tests only move it
    // forward.
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
    // The notifier reads the time only through this lambda, so adding to m_now moves its clock.
    CFinishNotifier m_notifier{m_sender, [this] { return m_now; }};
};

// A previous state of -1 means the task had no earlier record. A failure is news when it will not
// be retried (-1 or kNoRetrySeconds) or on the first failure (failCount 1). A later failure that
// will be retried is not news.
TEST(FinishOf, OnlyAChangeIntoCompletedOrAFailureNotRetriedAgainIsNews) {
    using K = FinishKind;
    // Builds an error record with the given retry delay and failure count, which decide whether
    // the failure is news.
    const auto failed = [](std::int64_t retrySeconds, std::int64_t failCount) {
        CTaskViewInfo record = Task(view_state::kError, "/s/a");
        record.retrySeconds = retrySeconds;
        record.failCount = failCount;
        return record;
    };
    struct Case {
        int previous;
        CTaskViewInfo record;
        FinishKind kind;
    };
    const Case cases[] = {
        {view_state::kWorking, Task(view_state::kCompleted, "/s/a"), K::kCompleted},
        {view_state::kPreparing, Task(view_state::kCompleted, "/s/a"), K::kCompleted},
        // The first record of a task (the start-up snapshot) is no news.
        {-1, Task(view_state::kCompleted, "/s/a"), K::kNone},
        {-1, failed(-1, -1), K::kNone},
        {view_state::kCompleted, Task(view_state::kCompleted, "/s/a"), K::kNone},
        {view_state::kWorking, Task(view_state::kPaused, "/s/a"), K::kNone},
        {view_state::kWorking, Task(view_state::kAbsent, "/s/a"), K::kNone},
        {view_state::kWorking, failed(-1, -1), K::kFailed},
        {view_state::kWorking, failed(30, 1), K::kFailed},              // first failure
        {view_state::kWorking, failed(60, 2), K::kNone},                // retried again
        {view_state::kWorking, failed(kNoRetrySeconds, 3), K::kFailed}, // never retried
        {view_state::kError, failed(-1, -1), K::kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FinishOf(c.previous, c.record), c.kind)
            << c.previous << " -> " << c.record.viewState << " retry " << c.record.retrySeconds
            << " fails " << c.record.failCount;
    }
}

// Timeline: a.txt at 0 ms is sent at once; b.txt at 300 ms and c.txt at 500 ms are held; the kNone
// call adds nothing. The next notice is due one second after the first, at 1000 ms, so DueIn at
// 500 ms is 500 ms.
TEST_F(FinishNotifierTest, OneNoticeASecondWithTheRestSummedUpInTheNext) {
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/s/a.txt"));
    ASSERT_EQ(m_sender.sent.size(), 1u);
    EXPECT_EQ(m_sender.sent[0].title, "Download completed");
    EXPECT_EQ(m_sender.sent[0].body, "a.txt");
    EXPECT_EQ(m_notifier.DueIn(), std::nullopt);

    m_now += 300ms;
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/s/b.txt"));
    m_notifier.TaskFinished(FinishKind::kNone, Task(view_state::kPaused, "/s/x"));
    m_now += 200ms;
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/t/c.txt"));
    EXPECT_EQ(m_sender.sent.size(), 1u);
    EXPECT_EQ(m_notifier.DueIn(), 500ms);
    m_now += 499ms;
    // At 999 ms, Flush still sends nothing because the second has not passed.
    m_notifier.Flush();
    EXPECT_EQ(m_sender.sent.size(), 1u);

    m_now += 1ms;
    // At 1000 ms, Flush sends the two held finishes as one summary, and nothing is left waiting.
    m_notifier.Flush();
    ASSERT_EQ(m_sender.sent.size(), 2u);
    EXPECT_EQ(m_sender.sent[1].body, "2 downloads completed");
    EXPECT_EQ(m_sender.sent[1].task.targetPath, "/t/c.txt") << "a click opens the last one's";
    EXPECT_EQ(m_notifier.DueIn(), std::nullopt);
    // A Flush with nothing held sends nothing.
    m_notifier.Flush();
    EXPECT_EQ(m_sender.sent.size(), 2u);

    // A lone finish a second after the last notice goes at once again.
    m_now += 1s;
    // The last notice went at 1000 ms, so at 2000 ms this lone finish is sent at once with its own
    // file name.
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/s/d.txt"));
    ASSERT_EQ(m_sender.sent.size(), 3u);
    EXPECT_EQ(m_sender.sent[2].body, "d.txt");
}

TEST_F(FinishNotifierTest, TextsOfFailuresAndMixturesInBothLanguages) {
    CTaskViewInfo failed = Task(view_state::kError, "/s/movie.bin");
    failed.errorCode = 20107;
    failed.errorText = QStringLiteral("Limit reached");
    const CTaskViewInfo done = Task(view_state::kCompleted, "/s/a.txt");
    struct Case {
        int language, completed, failed;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {kLanguageEnglish, 0, 1, "Download failed", "movie.bin\nLimit reached(20107)"},
        {kLanguageChinese, 0, 1, "下载失败", "movie.bin\nLimit reached(20107)"},
        {kLanguageChinese, 1, 0, "下载完成", "movie.bin"},
        {kLanguageEnglish, 3, 0, "Parvex", "3 downloads completed"},
        {kLanguageChinese, 3, 0, "Parvex", "3 个下载已完成"},
        {kLanguageEnglish, 0, 2, "Parvex", "2 downloads failed"},
        {kLanguageChinese, 0, 2, "Parvex", "2 个下载失败"},
        {kLanguageEnglish, 2, 1, "Parvex", "Downloads finished: 2 completed, 1 failed"},
        {kLanguageChinese, 2, 1, "Parvex", "下载结束：2 个已完成，1 个失败"},
    };
    for (const Case& c : cases) {
        ApplyLanguage(c.language);
        // The name in a one-task body comes from the record passed in, so the single completion
        // case shows movie.bin even though that record is a failure. A failure body appends the
        // error text and the code in parentheses.
        const Notice notice = CFinishNotifier::NoticeOf(c.completed, c.failed, failed);
        EXPECT_EQ(notice.title, QString::fromUtf8(c.title)) << c.body;
        EXPECT_EQ(notice.body, QString::fromUtf8(c.body));
    }

    // A failure and a completion within a second make the mixed summary.
    ApplyLanguage(kLanguageEnglish);
    // The first failure is sent at once. The second failure and the completion arrive within the
    // same second, so they are held and later summed up as one completed and one failed.
    m_notifier.TaskFinished(FinishKind::kFailed, failed);
    m_notifier.TaskFinished(FinishKind::kFailed, failed);
    m_notifier.TaskFinished(FinishKind::kCompleted, done);
    m_now += 1s;
    m_notifier.Flush();
    ASSERT_EQ(m_sender.sent.size(), 2u);
    EXPECT_EQ(m_sender.sent[1].body, "Downloads finished: 1 completed, 1 failed");
}

// While disabled, finishes are dropped rather than held, so nothing comes out even after two
// seconds. Enabling again makes the next finish go out at once.
TEST_F(FinishNotifierTest, SwitchedOffNothingIsSentOrHeld) {
    m_notifier.SetEnabled(false);
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/s/a"));
    m_now += 2s;
    m_notifier.Flush();
    EXPECT_TRUE(m_sender.sent.empty());
    EXPECT_EQ(m_notifier.DueIn(), std::nullopt);
    m_notifier.SetEnabled(true);
    m_notifier.TaskFinished(FinishKind::kCompleted, Task(view_state::kCompleted, "/s/a"));
    EXPECT_EQ(m_sender.sent.size(), 1u);
}

} // namespace
