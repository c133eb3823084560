// The student's activity per subject with the procedure's answer held in memory: the subjects' counts and their
// latest days, an answer of the wrong shape or a failed call shown with a retry that works, no call without a student.

#include "widgets/student_home/student_subject_activity_panel.h"
#include "core/coro_copy.h"

#include "core/sefta_error.h"

#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

namespace {

// Answers in place of the backend. The function from call() keeps a pointer to this object and
// reads its fields at each call, so a test can change the answer between two loads. The Fake has
// to outlive the panel that holds the function, which is why each test declares it first.
struct Fake
{
    QJsonValue answer;
    bool fail = false;
    int calls = 0;
    QString asked;
    StudentSubjectActivity::Call call()
    {
        return [this](QString id) -> QCoro::Task<QJsonValue> {
            // Counted before the failure check, so a call that throws is counted too.
            ++calls;
            asked = id;
            // Thrown inside a coroutine, the error is held in the task and reaches the panel when
            // it awaits the result.
            if (fail)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return seftaCopy(answer);
        };
    }
};

// Mixes good and bad elements: the first subject has a day with a boolean "prepared", one without
// it, one with it as text, and the number 7 in place of a day. The second subject has no counts,
// and the last element is no subject at all.
const QJsonArray kAnswer{
    QJsonObject{{"subject", "الرياضيات"}, {"prepared", 3}, {"unprepared", 1}, {"present", 4}, {"absent", 1}, {"excused", 0},
                {"records", QJsonArray{QJsonObject{{"date", "2026-12-10"}, {"status", "حاضر"}, {"prepared", true}},
                                       QJsonObject{{"date", "2026-12-09"}, {"status", "غائب"}},
                                       QJsonObject{{"date", "2026-12-08"}, {"status", "حاضر"}, {"prepared", "true"}}, 7}}},
    QJsonObject{{"subject", "العلوم"}, {"records", QJsonArray{}}},
    QString("ليس مادة"),
};

} // namespace

class TestStudentSubjectActivity : public QObject
{
    Q_OBJECT

private slots:
    void preparedTexts()
    {
        QCOMPARE(StudentSubjectActivity::preparedText(true), QStringLiteral("محضّر ✓"));
        QCOMPARE(StudentSubjectActivity::preparedText(false), QStringLiteral("غير محضّر ✕"));
        QCOMPARE(StudentSubjectActivity::preparedText(QJsonValue()), QStringLiteral("التحضير لم يحدد"));
        // Only a real boolean decides: the text "true" reads the same as null.
        QCOMPARE(StudentSubjectActivity::preparedText(QStringLiteral("true")), QStringLiteral("التحضير لم يحدد"));
    }

    void noStudentNoCall()
    {
        Fake fake;
        // An id of two spaces counts as no student, just as an empty one would.
        StudentSubjectActivityPanel panel(QStringLiteral("  "), fake.call());
        QTRY_VERIFY(!panel.isLoading());
        QCOMPARE(fake.calls, 0);
        QCOMPARE(panel.stateText(), StudentSubjectActivityPanel::emptyText);
    }

    void subjectsWithCountsAndDays()
    {
        Fake fake;
        fake.answer = kAnswer;
        StudentSubjectActivityPanel panel(QStringLiteral("st-1"), fake.call());
        QTRY_VERIFY(!panel.isLoading());
        QCOMPARE(fake.asked, QStringLiteral("st-1"));
        QCOMPARE(panel.subjects().size(), 2);  // the text element is skipped
        QCOMPARE(panel.chipsOf("الرياضيات"),
                 (QStringList{"محضّر: 3", "غير محضّر: 1", "حاضر: 4", "غائب: 1", "مجاز: 0"}));
        // Counts missing from the answer are shown as zeros, so the five chips stay in place.
        QCOMPARE(panel.chipsOf("العلوم"), (QStringList{"محضّر: 0", "غير محضّر: 0", "حاضر: 0", "غائب: 0", "مجاز: 0"}));
        // Four records give three lines, since the 7 is dropped.
        QCOMPARE(panel.dayLinesOf("الرياضيات"),
                 (QStringList{"2026-12-10 — حاضر — محضّر ✓", "2026-12-09 — غائب — التحضير لم يحدد",
                              "2026-12-08 — حاضر — التحضير لم يحدد"}));
        QCOMPARE(panel.stateText(), QString());
    }

    void aWrongAnswerOrAFailureOffersARetry_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("a map, not a list") << false;
        QTest::newRow("the call fails") << true;
    }
    void aWrongAnswerOrAFailureOffersARetry()
    {
        QFETCH(bool, fail);
        Fake fake;
        fake.fail = fail;
        // An object where a list is expected. In the failing row it is never returned, because the
        // throw comes first.
        fake.answer = QJsonObject{{"subject", "x"}};
        StudentSubjectActivityPanel panel(QStringLiteral("st-1"), fake.call());
        QTRY_VERIFY(panel.hasFailed());
        QCOMPARE(panel.stateText(), StudentSubjectActivityPanel::failedText);
        // The panel is never shown, so isVisible() would be false here whatever the button's
        // state.
        QVERIFY(panel.retryButton()->isVisibleTo(&panel));
        fake.fail = false;
        fake.answer = kAnswer;
        panel.retryButton()->click();
        QTRY_COMPARE(panel.subjects().size(), 2);
        QVERIFY(!panel.hasFailed());
        QVERIFY(!panel.retryButton()->isVisibleTo(&panel));
        // One call from opening and one from the click: the panel does not retry by itself.
        QCOMPARE(fake.calls, 2);
    }
};

QTEST_MAIN(TestStudentSubjectActivity)
#include "test_student_subject_activity.moc"
