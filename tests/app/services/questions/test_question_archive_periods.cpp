// The pure rules of the archive pages: exam names to period labels, records merged into periods, a teacher's courses,
// the records of a course, the search, the print file name and the PDF of an exam's pages.

#include "png_bytes.h"
#include "pages/questions/exam_teacher_question_archive_page.h"
#include "widgets/questions/archive_page_view.h"
#include "pages/questions/question_archive_compare_page.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "route_test_support.h"
#include "shell/sefta_modal.h"
#include "services/questions/question_archive_periods.h"

#include <QBuffer>
#include <QCheckBox>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QImage>
#include <QJsonArray>
#include <QPdfDocument>
#include <QtTest>

namespace P = QuestionArchivePeriods;

namespace {

// Builds a record with the fields the period rules read. The year and exam are QJsonValue rather
// than text so that a test can pass Null or Undefined as well as a string.
QJsonObject rec(const QString &id, const QJsonValue &year, const QJsonValue &exam, const QString &createdAt, const QStringList &urls)
{
    QJsonArray images;
    // Blank addresses are stored as given, so the merging test can show that a " " page is not
    // counted.
    for (const QString &u : urls)
        images.append(QJsonObject{{"url", u}});
    QJsonObject r{{"_documentId", id}, {"examLabel", exam}, {"createdAt", createdAt}, {"images", images}};
    // Undefined leaves the key out of the record, while Null is stored as a null value. yearsOrder
    // uses both forms and expects them to count as the same missing year.
    if (!year.isUndefined())
        r.insert("academicYear", year);
    return r;
}

QByteArray png(int w, int h) { return pngBytes(QSize(w, h), Qt::darkCyan); }

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows its
// namesake fetches. The class has no fields, so the tests depend on nothing left behind by one
// another.
class TestQuestionArchivePeriods : public QObject
{
    Q_OBJECT

private slots:
    // Rows pair a name as someone may type it with the label it must become. A name that fits none
    // of the known forms keeps its wording, with only its spacing tidied.
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        const QString first = QStringLiteral("الشهر الأول");
        QTest::newRow("month") << QStringLiteral("الشهر الأول") << first;
        QTest::newRow("month digit") << QStringLiteral("الشهر 1") << first;
        QTest::newRow("month without hamza") << QStringLiteral("الشهر الاول") << first;
        QTest::newRow("inside a text") << QStringLiteral("امتحان الشهر الأول") << first;
        QTest::newRow("spaces") << QStringLiteral("  الشهر   الأول  ") << first;
        // The typed word ends in ه where the label has ة, so recognition must accept both
        // spellings and still put out the label's own.
        QTest::newRow("half year") << QStringLiteral("امتحان نصف السنه") << QStringLiteral("نصف السنة");
        QTest::newRow("final") << QStringLiteral("الامتحان النهائي") << QStringLiteral("نهاية السنة");
        // Both a month and the half year occur in this name. The half year must win, so a check
        // for months may not settle the answer first.
        QTest::newRow("half year wins") << QStringLiteral("الشهر الأول نصف السنة") << QStringLiteral("نصف السنة");
        // The semester leads the label whichever part was typed first; this row and the next reach
        // the same text from opposite orders.
        QTest::newRow("semester and month") << QStringLiteral("الفصل الثاني / الشهر الأول") << QStringLiteral("الفصل الثاني - الشهر الأول");
        QTest::newRow("month then semester") << QStringLiteral("الشهر الأول - الفصل الثاني") << QStringLiteral("الفصل الثاني - الشهر الأول");
        // The underscore here and the hyphen in the next row stand between word and digit like a
        // space, and the digit becomes an ordinal word.
        QTest::newRow("underscore") << QStringLiteral("الفصل_2") << QStringLiteral("الفصل الثاني");
        QTest::newRow("hyphen") << QStringLiteral("الفصل-3") << QStringLiteral("الفصل الثالث");
        // A blank name falls back to the plain word for an exam, so a period still has a label to
        // show.
        QTest::newRow("blank") << "  " << QStringLiteral("امتحان");
        // A digit is not enough to make a month: 7 is left as typed, and in the next row 1 is too,
        // because the word lacks its article.
        QTest::newRow("month 7 stays") << QStringLiteral("الشهر 7") << QStringLiteral("الشهر 7");
        QTest::newRow("no article stays") << QStringLiteral("شهر 1") << QStringLiteral("شهر 1");
        // The hamza under the first letter survives in the label. It is ignored when periods are
        // compared, as the merging test shows with this same name.
        QTest::newRow("unknown as written") << QStringLiteral("إمتحان   تجريبي") << QStringLiteral("إمتحان تجريبي");
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(P::canonicalPeriodText(name), label);
        // Applying the rule to its own result must change nothing. A merged period carries the
        // canonical label and is later matched against raw records, which would fail if the label
        // drifted on a second pass.
        QCOMPARE(P::canonicalPeriodText(label), label);
    }

    void keys()
    {
        // The exam name puts the month before the semester and the year has a leading space, so
        // one record exercises reordering, trimming and letter folding.
        const QJsonObject r{{"academicYear", " 2023-2024"}, {"examLabel", QStringLiteral("امتحان الشهر الأول / الفصل الثاني")}};
        QCOMPARE(P::periodLabel(r), QStringLiteral("الفصل الثاني - الشهر الأول"));
        // The key is for comparing, not for display: the year is trimmed, the dash is gone and أ
        // has become ا. The label above keeps the dash and the hamza.
        QCOMPARE(P::periodKey(r), QStringLiteral("2023-2024||الفصل الثاني الشهر الاول"));
        // Even an empty record gets a full key, since the missing year and the missing name each
        // have a fallback text. Such records therefore fall into one common period.
        QCOMPARE(P::periodKey(QJsonObject{}), QStringLiteral("بدون سنة||امتحان"));
    }

    void merging()
    {
        // Six records make four periods. "a" and "b" are the same month once the year is trimmed
        // and the digit read, and they share page u2. "d" and "e" differ by a hamza and a space,
        // "d" has no pages and "e" has one blank address. "f" has neither year nor date.
        const QList<QJsonObject> records{
            rec("a", " 2024-2025", QStringLiteral("الشهر 1"), "2025-01-01T00:00:00.000Z", {"u1", "u2"}),
            rec("b", "2024-2025", QStringLiteral("امتحان الشهر الأول"), "2025-02-01T00:00:00.000Z", {"u2", "u3"}),
            rec("c", "2024-2025", QStringLiteral("نصف السنة"), "2025-03-01T00:00:00.000Z", {"u4"}),
            rec("d", "2023-2024", QStringLiteral("امتحان تجريبي"), "2024-01-01T00:00:00.000Z", {}),
            rec("e", "2023-2024", QStringLiteral("إمتحان  تجريبي"), "2024-02-01T00:00:00.000Z", {"u5", " "}),
            rec("f", QJsonValue::Undefined, QStringLiteral("الشهر الثاني"), "", {"u6"})};
        // The result is not ordered by date alone: the half-year exam is dated after both month
        // records yet follows them. The period without a year ends the list here, whereas
        // newerYearFirst, tested below, puts it at the front.
        const QList<QJsonObject> periods = P::mergedPeriods(records);
        QStringList shown;
        for (const QJsonObject &p : periods)
            shown << p.value("academicYear").toString() + "/" + p.value("examLabel").toString() + "/" + QString::number(p.value("imageCount").toInt());
        // The newest record gives the period's fields (its year as written, its label canonical); each page once.
        QCOMPARE(shown, (QStringList{QStringLiteral("2024-2025/الشهر الأول/3"), QStringLiteral("2024-2025/نصف السنة/1"),
                                     QStringLiteral("2023-2024/إمتحان تجريبي/1"), QStringLiteral("/الشهر الثاني/1")}));
        const QJsonObject month = periods.first();
        // The ids run from the newest record to the oldest, although "a" came first in the input.
        QCOMPARE(month.value("_sourceDocumentIds").toArray(), (QJsonArray{"b", "a"}));
        QCOMPARE(month.value("_archiveRecordCount").toInt(), 2);
        // Page u2 is in both records. It is kept once, from the newer record "b", and u1 follows
        // from "a". The record id written on a page tells which document it belongs to after the
        // merge.
        QStringList urls;
        for (const QJsonValue &v : month.value("images").toArray())
            urls << v.toObject().value("url").toString() + "@" + v.toObject().value("_sourceDocumentId").toString();
        QCOMPARE(urls, (QStringList{"u2@b", "u3@b", "u1@a"}));
        // The records behind a period: the same trimmed year and the same identity.
        QStringList sources;
        // The way back from a period keeps the order of the input, "a" then "b", unlike the
        // newest-first id list above. Record "a" is found although its year has a space and its
        // month is a digit.
        for (const QJsonObject &r : P::sourceRecordsForPeriod(records, month))
            sources << r.value("_documentId").toString();
        QCOMPARE(sources, (QStringList{"a", "b"}));
    }

    void yearsOrder()
    {
        // An exam without a year comes first, then the newer years: on the subject page and on the comparison sheet.
        QList<QJsonObject> periods{rec("a", "2023-2024", QStringLiteral("نصف السنة"), "", {"u1"}),
                                   rec("b", QJsonValue::Null, QStringLiteral("نصف السنة"), "", {"u2"}),
                                   rec("c", "2024-2025", QStringLiteral("نصف السنة"), "", {"u3"}),
                                   rec("d", QJsonValue::Undefined, QStringLiteral("نصف السنة"), "", {"u4"})};
        // A null year is shown as the "no year" text instead of an empty heading.
        QCOMPARE(P::yearLabel(periods[1]), QStringLiteral("بدون سنة"));
        QCOMPARE(P::yearLabel(periods[2]), QStringLiteral("2024-2025"));
        QList<QJsonObject> sorted = periods;
        // "b" and "d" both lack a year and compare as equal, so the expected "b" before "d" relies
        // on the stable sort.
        std::stable_sort(sorted.begin(), sorted.end(), P::newerYearFirst);
        QStringList ids;
        for (const QJsonObject &p : sorted)
            ids << p.value("_documentId").toString();
        QCOMPARE(ids, (QStringList{"b", "d", "c", "a"}));

        // The sheet lists them in that order, whatever order they came in.
        QList<QJsonObject> merged = P::mergedPeriods(periods);
        QCOMPARE(merged.size(), 3);   // the two without a year are one exam
        TestNavigator nav(new QWidget);
        QuestionArchiveComparePicker::open(nav.top(), merged, {});
        // The loop below dereferences the top modal, so its absence must end the test here rather
        // than crash it.
        QVERIFY(nav.navigator.topModal());
        QStringList shown;
        // The test finds the boxes by their object name "pick"; renaming it in the dialog would
        // leave this list empty. The first line of a box's text is the year, and the rest is cut
        // off.
        for (QCheckBox *box : nav.navigator.topModal()->content()->findChildren<QCheckBox *>("pick"))
            shown << box->text().section('\n', 0, 0);
        QCOMPARE(shown, (QStringList{QStringLiteral("بدون سنة"), "2024-2025", "2023-2024"}));
    }

    void pageViewZoomAndTurning()
    {
        // The archive's page as a desktop user handles it.
        ArchivePageView view(48);
        // The size is fixed because the pointer and finger positions below are pixels in this 400
        // by 500 area; the point used as centre is its middle.
        view.resize(400, 500);
        view.show();
        QImage page(600, 800, QImage::Format_RGB32);
        page.fill(Qt::darkCyan);
        view.showImage(page);
        QList<int> steps;
        QList<bool> edges;
        // View and test live in one thread, so the signals arrive while an event is being sent.
        // The lists can be compared straight afterwards without waiting.
        connect(&view, &ArchivePageView::stepRequested, this, [&](int s) { steps << s; });
        connect(&view, &ArchivePageView::edgeRequested, this, [&](bool last) { edges << last; });
        const QPointF centre(200, 250);
        // The pixel delta is left empty so that the angle alone drives the view. An angle of 120
        // is one notch of an ordinary wheel.
        const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QWheelEvent e(centre, view.mapToGlobal(centre), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&view, &e);
        };

        // The wheel turns pages while the page is not zoomed: down is the next page, up the previous; a sideways
        // touchpad swipe too; small movements add up to one notch.
        wheel(QPoint(0, -120));
        wheel(QPoint(0, 120));
        wheel(QPoint(0, -60));
        wheel(QPoint(0, -60));
        wheel(QPoint(120, 0));
        // One notch down gives 1, one up gives -1, the two halves of -60 together give a single 1,
        // and the sideways 120 gives the last 1.
        QCOMPARE(steps, (QList<int>{1, -1, 1, 1}));
        steps.clear();

        // Ctrl + wheel zooms about the pointer, within 0.8 and 5; zoomed, the wheel moves the page, not to another.
        wheel(QPoint(0, 240), Qt::ControlModifier);
        // Two notches must enlarge noticeably. The check is a lower bound, so the exact factor for
        // a notch may change without breaking it.
        QVERIFY(view.zoom() > 1.4);
        // Twenty turns of four notches go far past the limit, so the zoom has to stop exactly on
        // the maximum for the comparison to hold.
        for (int i = 0; i < 20; ++i)
            wheel(QPoint(0, 480), Qt::ControlModifier);
        QCOMPARE(view.zoom(), ArchivePageView::maxZoom);
        // The pan is remembered because the same notch that turned a page earlier must now change
        // this value and send no step.
        const QPointF before = view.pan();
        wheel(QPoint(0, -120));
        QVERIFY(steps.isEmpty());
        QVERIFY(view.pan() != before);
        for (int i = 0; i < 40; ++i)
            wheel(QPoint(0, -480), Qt::ControlModifier);
        QCOMPARE(view.zoom(), ArchivePageView::minZoom);

        // A touchpad's pinch.
        view.setZoom(1.0);
        // The value of a native zoom gesture is a change, not a final scale: starting from 1.0, a
        // value of 0.5 gives 1.5. That is why the zoom is set to 1.0 just before.
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, centre, centre,
                                  view.mapToGlobal(centre), 0.5, QPointF(), 0);
        QCoreApplication::sendEvent(&view, &pinch);
        QCOMPARE(view.zoom(), 1.5);

        // Keys: "0" back to the whole page; the arrows (the next page to the left), Page Up/Down, Home and End.
        view.setFocus();
        // The pinch left the zoom at 1.5, so this key has something to undo. It must clear the pan
        // as well as the zoom.
        QTest::keyClick(&view, Qt::Key_0);
        QCOMPARE(view.zoom(), 1.0);
        QCOMPARE(view.pan(), QPointF());
        QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.zoom(), 1.25);
        QTest::keyClick(&view, Qt::Key_Minus);
        QCOMPARE(view.zoom(), 1.0);
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QTest::keyClick(&view, Qt::Key_PageUp);
        QTest::keyClick(&view, Qt::Key_End);
        QTest::keyClick(&view, Qt::Key_Home);
        // Left and Page Down give 1, Right and Page Up give -1. End and Home go through the other
        // signal, true for the last page and false for the first, and add no steps.
        QCOMPARE(steps, (QList<int>{1, -1, 1, -1}));
        QCOMPARE(edges, (QList<bool>{true, false}));
        steps.clear();

        // A finger swiped sideways on a touch screen turns a page once; a short or upward stroke does not; two
        // fingers zoom.
        QPointingDevice *screen = QTest::createTouchDevice();
        // A touch sequence is sent when its statement ends, so each line is one event. The finger
        // travels 200 pixels right and 5 down over several moves, yet one step is expected, and
        // rightwards means the next page.
        QTest::touchEvent(&view, screen).press(0, QPoint(100, 250));
        QTest::touchEvent(&view, screen).move(0, QPoint(140, 250));
        QTest::touchEvent(&view, screen).move(0, QPoint(230, 255));
        QTest::touchEvent(&view, screen).move(0, QPoint(300, 255));
        QTest::touchEvent(&view, screen).release(0, QPoint(300, 255));
        QCOMPARE(steps, (QList<int>{1}));
        // This stroke runs 300 pixels vertically and 10 sideways, so it must add nothing. The list
        // is compared after the following leftward stroke, whose -1 has to be the only new entry.
        QTest::touchEvent(&view, screen).press(0, QPoint(300, 100));
        QTest::touchEvent(&view, screen).move(0, QPoint(310, 400));
        QTest::touchEvent(&view, screen).release(0, QPoint(310, 400));
        QTest::touchEvent(&view, screen).press(0, QPoint(300, 250));
        QTest::touchEvent(&view, screen).move(0, QPoint(200, 250));
        QTest::touchEvent(&view, screen).release(0, QPoint(200, 250));
        QCOMPARE(steps, (QList<int>{1, -1}));
        // Both fingers go into one event. Their distance grows from 100 to 200 pixels, so the zoom
        // goes from 1.0 to 2.0. Each finger also moves 50 pixels sideways, which must not count as
        // a swipe.
        QTest::touchEvent(&view, screen).press(0, QPoint(150, 250)).press(1, QPoint(250, 250));
        QTest::touchEvent(&view, screen).move(0, QPoint(100, 250)).move(1, QPoint(300, 250));
        QTest::touchEvent(&view, screen).release(0, QPoint(100, 250)).release(1, QPoint(300, 250));
        QCOMPARE(view.zoom(), 2.0);
        QCOMPARE(steps.size(), 2);

        // A new page starts unzoomed; a page that could not be read shows the sign.
        view.showImage(page);
        QCOMPARE(view.zoom(), 1.0);
        view.showFailed();
        QVERIFY(view.failed());
        view.setZoom(3);
        QCOMPARE(view.zoom(), 1.0);   // nothing to zoom
    }

    void courses()
    {
        // An assignment may have an empty subject id, and then the subject's name has to tell the
        // courses apart.
        auto a = [](const QString &school, const QString &subjectId, const QString &subject, const QString &grade, const QString &section) {
            return QJsonObject{{"schoolId", school}, {"schoolName", "School " + school}, {"subjectId", subjectId}, {"subject", subject},
                               {"gradeName", grade}, {"sectionName", section}};
        };
        const QJsonObject teacher{{"uid", "t1"},
                                  {"assignments", QJsonArray{a("s1", "", "Math", "G2", "A"), a("s1", "", "Math", "G2", "B"),
                                                             a("s1", "x", "Physics", "G1", "A"), a("s1", "x", "Physics 2", "G1", "B"),
                                                             a("s1", "", "Art", "", "A"), a("s9", "", "Music", "G1", "A")}}};
        QStringList labels;
        // The second argument limits the result to the given schools, which is why the "s9"
        // assignment yields no course.
        for (const QuestionArchiveCourse &c : P::coursesFor(teacher, {"s1"}, false))
            labels << c.label();
        // Two sections make one course, one subject id joins two names, another school gives none; ordered by school,
        // grade, subject.
        QCOMPARE(labels.size(), 3);
        // Art has no grade. The label leaves that part out instead of showing an empty place
        // between the dots, and the empty grade sorts ahead of G1 and G2.
        QCOMPARE(labels.first(), QStringLiteral("Art • School s1"));
        QVERIFY(labels.contains(QStringLiteral("Math • G2 • School s1")));
        // With the last argument true the school limit still holds: a teacher whose sole
        // assignment is elsewhere gets no course.
        QCOMPARE(P::coursesFor(QJsonObject{{"uid", "t"}, {"assignments", QJsonArray{a("s9", "", "Music", "G1", "A")}}}, {"s1"}, true).size(), 0);

        // The map names the subject "subjectName", while an assignment uses "subject". With no
        // subject id given, the name takes its place in the key.
        const QuestionArchiveCourse math = QuestionArchiveCourse::fromMap(
            QJsonObject{{"schoolId", "s1"}, {"schoolName", "School s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}});
        QCOMPARE(math.key, QStringLiteral("s1|Math|G2"));
        const QList<QJsonObject> records{{{"teacherUid", "t1"}, {"schoolId", "s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}},
                                         {{"teacherUid", "t1"}, {"schoolId", "s1"}, {"subjectName", "Math "}, {"gradeName", "G2"}},
                                         {{"teacherUid", "t2"}, {"schoolId", "s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}}};
        // One record of three belongs to the course. The third has another teacher, and the
        // second's "Math " with a trailing space is not taken as Math, though a year is trimmed
        // when periods are merged.
        QCOMPARE(P::recordsOfCourse(records, "t1", math).size(), 1);
    }

    void search_data()
    {
        QTest::addColumn<QJsonObject>("teacher");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("trimmed, any case") << QJsonObject{{"fullName", "AB CD"}} << "  ab  " << true;
        QTest::newRow("name when no fullName") << QJsonObject{{"name", QStringLiteral("سارة")}} << QStringLiteral("سار") << true;
        // Without a name there is nothing to search, so a typed word finds no match. The empty
        // query in the next row still accepts the same nameless teacher, because it filters nobody
        // out.
        QTest::newRow("no name never matches") << QJsonObject{} << QStringLiteral("مدرس") << false;
        QTest::newRow("empty query") << QJsonObject{} << "" << true;
    }
    void search()
    {
        QFETCH(QJsonObject, teacher);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(ExamTeacherQuestionArchivePage::matchesTeacher(teacher, query), matches);
    }

    void uploadDialogTexts()
    {
        // The academic year changes on 1 September: 31 August 2025 still belongs to 2024-2025, and
        // the next day starts 2025-2026.
        QCOMPARE(QuestionArchiveUploadDialog::currentAcademicYear(QDate(2025, 8, 31)), QStringLiteral("2024-2025"));
        QCOMPARE(QuestionArchiveUploadDialog::currentAcademicYear(QDate(2025, 9, 1)), QStringLiteral("2025-2026"));
        QuestionArchiveUploadSpec spec;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("رفع أسئلة سابقة"));
        spec.yearLocked = true;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("إضافة أسئلة لنفس السنة"));
        // The year is still locked at this point, so the last title shows that a locked exam takes
        // precedence over a locked year.
        spec.examLocked = true;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("إضافة صفحة/صور لنفس الامتحان"));
    }

    void printing()
    {
        // The parts are joined with underscores, but the space inside the exam label stays, as
        // does the Arabic digit in the teacher's name.
        QCOMPARE(P::printFileName(QStringLiteral("مدرس١"), QStringLiteral("رياضيات"), "2024-2025", QStringLiteral("الشهر الأول")),
                 QStringLiteral("اسئلة_مدرس١_رياضيات_2024-2025_الشهر الأول.pdf"));
        // A portrait, a landscape and a small square image check that each gets a page of its own,
        // whatever its shape.
        const QByteArray pdf = P::pagesPdf({png(800, 1200), png(1200, 800), png(300, 300)}, "t");
        QBuffer buffer;
        buffer.setData(pdf);
        // The document reads from this buffer, which therefore must be open before loading. It is
        // declared before the document so that it is also destroyed after it.
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.pageCount(), 3);
        // A4 is 210 by 297 mm, which is 595.28 by 841.89 points at 72 to the inch. The tolerance
        // allows for rounding in the PDF writer.
        QVERIFY(qAbs(doc.pagePointSize(0).width() - 595.28) < 1.5);
        QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.89) < 1.5);
        // An unreadable page must stop the whole print with an exception, rather than produce a
        // PDF with that page silently missing.
        QVERIFY_THROWS_EXCEPTION(std::exception, P::pagesPdf({QByteArray("not an image")}, "t"));
    }
};

QTEST_MAIN(TestQuestionArchivePeriods)
#include "test_question_archive_periods.moc"
