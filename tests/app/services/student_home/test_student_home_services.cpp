// The student home's rules as tables: misread Arabic repaired (and sound text left alone), the notices' categories,
// ages and latest events, the profile's texts, and the dashboard's figures from what was read.

#include "core/sefta_error.h"
#include "task_wait.h"
#include "services/student_home/legacy_arabic_text.h"
#include "services/student_home/student_dashboard.h"
#include "services/student_home/student_notices.h"
#include "services/student_home/student_subject_visual.h"
#include "widgets/brand/student_subject_badge.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QSet>
#include <QTimeZone>
#include <QtTest>

namespace {

// The Windows-1256 characters of the upper bytes, as the code page publishes them.
QString cp1256(const QByteArray &bytes)
{
    // The table starts at byte 0x80, so a byte's place is its value minus 0x80: 0xD8 is at 88, the
    // ninth entry of the sixth row. It must keep 128 entries in order, because a missing one would
    // shift those after it and the rest would read as 0.
    static const char32_t upper[128] = {
        0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
        0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
        0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
        0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
        0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7, 0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
        0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
        0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7, 0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
    };
    QString out;
    for (const char b : bytes) {
        // char may be signed, and then the upper bytes are negative. Without this conversion they
        // would pass the test for ASCII below or index in front of the table.
        const uchar u = uchar(b);
        const char32_t c = u < 0x80 ? char32_t(u) : upper[u - 0x80];
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// UTF-8 text read as Windows-1256, as the damaged notices were stored.
QString damage(const QString &text)
{
    // An Arabic letter takes two bytes in UTF-8, so it comes out as two characters: "ا" is D8 A7
    // and turns into "ط§". ASCII passes through unchanged, and applying the function twice gives
    // text damaged twice.
    return cp1256(text.toUtf8());
}

// The title repeats the type so that a notice has some text. An empty createdAt leaves the key
// out, which is how the tests make an undated notice.
QJsonObject notice(const QString &type, const QString &createdAt, bool read = false, const QString &subject = QString())
{
    QJsonObject n{{"type", type}, {"title", type}, {"isRead", read}};
    if (!createdAt.isEmpty())
        n.insert("createdAt", createdAt);
    // isNull() and not isEmpty(): the default argument leaves the key out, while an explicit ""
    // would be stored as an empty subject.
    if (!subject.isNull())
        n.insert("subjectName", subject);
    return n;
}

} // namespace

// The slots with a _data partner run once for each row of its table. The others need either
// several calls that build on one another or sources that are coroutines.
class TestStudentHomeServices : public QObject
{
    Q_OBJECT

private slots:
    void repair_data();
    void repair();
    void repairLeavesSoundTextAlone();
    void categories_data();
    void categories();
    void subjects_data();
    void subjects();
    void subjectGlyphs();
    void ages_data();
    void ages();
    void latestEvents();
    void eventTargets_data();
    void eventTargets();
    void profileTexts_data();
    void profileTexts();
    void figures_data();
    void figures();
    void eventRows();
    void figureTexts();
    void loadReadsNothingWithoutAStudentRecord();
    void aFailedReadFailsTheWholeLoad();
};

void TestStudentHomeServices::repair_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    const QString greeting = QStringLiteral("السلام عليكم");
    // Undefined is what QJsonObject::value() returns for a key that is not there, so this row
    // stands for a missing field.
    QTest::newRow("missing takes the fallback") << QJsonValue(QJsonValue::Undefined) << "إشعار" << "إشعار";
    QTest::newRow("null takes the fallback") << QJsonValue(QJsonValue::Null) << "إشعار" << "إشعار";
    // The fallback is for missing and null values. Text that is present but blank is trimmed to an
    // empty string and stays that way.
    QTest::newRow("blank is empty, not the fallback") << QJsonValue("   ") << "إشعار" << "";
    QTest::newRow("trimmed") << QJsonValue("  نص  ") << "" << "نص";
    QTest::newRow("a number as text") << QJsonValue(42) << "" << "42";
    QTest::newRow("damaged once") << QJsonValue(damage(greeting)) << "" << greeting;
    // Undoing one round leaves text that is still damaged, so the repair has to go on until the
    // text is sound.
    QTest::newRow("damaged twice") << QJsonValue(damage(damage(greeting))) << "" << greeting;
    // U+06CC has no byte in the table above, so the text cannot be turned back into bytes. The
    // repair gives up on the whole text and returns it as it was, not half repaired.
    QTest::newRow("damaged and a character outside the code page") << QJsonValue(damage(greeting) + QStringLiteral("\u06CC"))
                                                                   << "" << damage(greeting) + QStringLiteral("\u06CC");
}

void TestStudentHomeServices::repair()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(LegacyArabicText::repair(value, fallback), expected);
}

void TestStudentHomeServices::repairLeavesSoundTextAlone()
{
    // Both markers, but sound Arabic: the decoding fails and the text stays.
    const QString sound = QStringLiteral("ضبط الظروف");
    // looksDamaged() is a cheap first check and may be wrong, as it is here. What protects sound
    // text is that repair() changes it only if the bytes decode as UTF-8.
    QVERIFY(LegacyArabicText::looksDamaged(sound));
    QCOMPARE(LegacyArabicText::repair(sound), sound);
    QVERIFY(!LegacyArabicText::looksDamaged(QStringLiteral("درجات الفصل الأول")));
    QVERIFY(LegacyArabicText::looksDamaged(damage(QStringLiteral("ا"))));  // the pair "ط§"
    // Bytes that are not UTF-8 give none.
    QVERIFY(!LegacyArabicText::decodeWindows1256AsUtf8(cp1256(QByteArray("\xD8"))).has_value());
}

void TestStudentHomeServices::categories_data()
{
    QTest::addColumn<QJsonObject>("notice");
    QTest::addColumn<QString>("label");
    QTest::addColumn<uint>("colour");
    // A notice without any field still gets a label and a colour, so the caller has no empty case
    // to handle.
    QTest::newRow("empty") << QJsonObject{} << "إشعار" << 0xFFD14D78u;
    QTest::newRow("exam notice") << QJsonObject{{"type", "examNotice"}} << "إشعار امتحان" << 0xFFE47A22u;
    QTest::newRow("lesson media") << QJsonObject{{"type", "lessonMedia"}} << "توثيق درس" << 0xFF8A6438u;
    QTest::newRow("lesson plan") << QJsonObject{{"type", "lessonPlan"}} << "تحضير يومي" << 0xFF168A72u;
    // A quiz mark has its own label and colour, distinct from the ones for marks further down.
    QTest::newRow("quiz mark before marks") << QJsonObject{{"type", "quizMark"}} << "درجة كوز" << 0xFFE18719u;
    // The type names both a manager and an absence; the absence decides, not the sender.
    QTest::newRow("manager absence is an absence") << QJsonObject{{"type", "managerAbsence"}} << "الغياب" << 0xFFD84B56u;
    QTest::newRow("tuition payment") << QJsonObject{{"type", "tuitionPayment"}} << "المدفوعات" << 0xFF15975Eu;
    // Teacher and lesson plan share the colour 0xFF168A72, so the label is what tells these two
    // rows apart.
    QTest::newRow("teacher group notice") << QJsonObject{{"type", "teacherGroupNotice"}} << "المدرس" << 0xFF168A72u;
    // With no type given, the title decides. Its vowel signs stand between the letters, so they
    // have to be removed before the words can be recognised.
    QTest::newRow("title with diacritics and ة") << QJsonObject{{"title", "تَحديث درجاتٍ"}} << "تحديث درجات" << 0xFF4D62C8u;
    // Both the type and the sender's role point to a category here. The group for marks is tried
    // before the one for teachers, so the type wins; reordering the groups would change this
    // label.
    QTest::newRow("groups in order, not by field") << QJsonObject{{"type", "marks"}, {"senderRole", "teacher"}} << "تحديث درجات"
                                                   << 0xFF4D62C8u;
    // The counterpart of the row above: no earlier group claims paperMark, so the search goes on
    // to the sender's role and ends at the teacher.
    QTest::newRow("paper mark by its sender") << QJsonObject{{"type", "paperMark"}, {"senderRole", "teacher"}} << "المدرس" << 0xFF168A72u;
    QTest::newRow("general manager") << QJsonObject{{"senderRole", "superAdmin"}} << "الإدارة العامة" << 0xFF6B42C8u;
}

void TestStudentHomeServices::categories()
{
    QFETCH(QJsonObject, notice);
    QFETCH(QString, label);
    QFETCH(uint, colour);
    const StudentNotices::Visual v = StudentNotices::visualOf(notice);
    QCOMPARE(v.label, label);
    // The colour is cast to a plain unsigned number so that it matches the column type, which
    // addColumn() and QFETCH must name alike.
    QCOMPARE(uint(v.color), colour);
    // Tatweel and underscore become blanks, the hamza on the alef goes, and the "!" and outer
    // blanks disappear. The tatweel therefore splits a word in two, which matters for every
    // keyword search on the result. This check does not use the row and repeats with each one.
    QCOMPARE(StudentNotices::normalizeArabic(QStringLiteral("  الـعلوم_أ!  ")), QStringLiteral("ال علوم ا"));
}

void TestStudentHomeServices::subjects_data()
{
    using G = StudentSubjectGroup;
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("group");
    QTest::addColumn<uint>("colour");
    // The group is stored as an int so that the enum need not be a meta-type; subjects() casts the
    // other side in the same way.
    const auto row = [](const char *tag, const QString &name, G group, uint colour) {
        QTest::newRow(tag) << name << int(group) << colour;
    };
    row("baath", "جرائم حزب البعث", G::BaathCrimes, 0xFF8D3B52u);
    // This name and the one for psychology below both begin with "علم", yet they belong to
    // different groups, so that word alone must not decide.
    row("geology", "علم الأرض", G::Geology, 0xFF8A6438u);
    row("social", "الاجتماعيات", G::SocialStudies, 0xFF6D55B8u);
    row("geography", "الجغرافية", G::Geography, 0xFF1683A5u);
    // The name holds a word for history and one for Islamic studies. History has to be tested
    // first, or the subject would land in the Islamic group.
    row("islamic history is history", "التاريخ الإسلامي", G::History, 0xFF9A6037u);
    row("reading", "المطالعة", G::Reading, 0xFF6A58C9u);
    row("quran", "القرآن الكريم", G::Islamic, 0xFF168A6Bu);
    row("arabic grammar", "قواعد اللغة العربية", G::Arabic, 0xFFB4535Au);
    row("english", "English", G::English, 0xFF315DC4u);
    row("kurdish", "اللغة الكردية", G::Kurdish, 0xFF8C4BB8u);
    row("mathematics", "الرياضيات", G::Mathematics, 0xFF4D62C8u);
    row("biology", "الأحياء", G::Biology, 0xFF268A55u);
    row("chemistry before science", "الكيمياء", G::Chemistry, 0xFF7B4BB7u);
    row("physics", "الفيزياء", G::Physics, 0xFFD18A16u);
    // The general group has to leave chemistry, physics and biology to their own groups, which
    // have different colours above.
    row("general science", "العلوم", G::Science, 0xFF188B86u);
    row("computer", "الحاسوب", G::Computing, 0xFF336FA1u);
    row("economics", "الاقتصاد", G::Economics, 0xFF2D8C70u);
    row("psychology", "علم النفس", G::Philosophy, 0xFF8653A6u);
    row("patriotic", "التربية الوطنية", G::Patriotic, 0xFF3C75B7u);
    row("art", "التربية الفنية", G::Art, 0xFFD15B87u);
    // "الرياضة" shares its first letters with "الرياضيات", which is mathematics. A keyword cut
    // down to that common part would send one of them to the other's group.
    row("sport", "الرياضة", G::Sports, 0xFF3A9A58u);
    row("sport without articles", "تربية رياضية", G::Sports, 0xFF3A9A58u);
    row("sport with both articles is the default", "التربية الرياضية", G::Other, 0xFF6875A8u);
    row("vocational", "التربية المهنية", G::Vocational, 0xFF8D673Eu);
    row("music", "الأناشيد", G::Music, 0xFFB14D92u);
    row("environment", "البيئة", G::Environment, 0xFF31935Eu);
    row("human rights", "حقوق الإنسان", G::HumanRights, 0xFF5E667Bu);
    // The vowel signs are removed before matching, so a fully marked name finds the same group as
    // the bare one.
    row("diacritics", "الفِيزِياء", G::Physics, 0xFFD18A16u);
    // The tatweel cuts the word in two, and neither half is recognised as physics.
    row("tatweel is a separator", "فيزيـاء", G::Other, 0xFF6875A8u);
    row("unknown", "مادة أخرى", G::Other, 0xFF6875A8u);
    // An empty name gets the default visual, so a notice or lesson without a subject can still be
    // drawn.
    row("empty", "", G::Other, 0xFF6875A8u);
}

void TestStudentHomeServices::subjects()
{
    QFETCH(QString, name);
    QFETCH(int, group);
    QFETCH(uint, colour);
    // The result is held by reference because its address is compared below; a copy would have an
    // address of its own and fail.
    const StudentSubjectVisual &v = studentSubjectVisual(name);
    QCOMPARE(int(v.group), group);
    QCOMPARE(uint(v.color), colour);
    // One shared instance per group.
    QCOMPARE(&studentSubjectVisual(name), &v);
}

void TestStudentHomeServices::subjectGlyphs()
{
    // Every group draws a glyph of its own: something on the tile, and no two groups alike.
    QSet<QByteArray> seen;
    // The loop counts through the enum's numbers, so it relies on BaathCrimes coming first, Other
    // last and no gaps between. A group added after Other would go untested. Other itself is left
    // out.
    for (int g = int(StudentSubjectGroup::BaathCrimes); g < int(StudentSubjectGroup::Other); ++g) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without the fill, leftover bytes could count as ink
        // or make two equal glyphs look different.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            // Black is used for each group, so two glyphs have to differ in shape; their usual
            // colours would hide a repeated drawing.
            StudentSubjectGlyph::paint(p, QRectF(0, 0, 48, 48), StudentSubjectGroup(g), Qt::black);
        }
        int inked = 0;
        // Pixels of half opacity or less are not counted, so faint antialiased edges do not pass
        // for a glyph. More than 40 of the 48 × 48 = 2304 pixels must be inked.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(inked > 40, qPrintable(QString::number(g)));
        // This constructor copies the bytes, which is needed because the image ends with this turn
        // of the loop while the set lives on. At four bytes a pixel the lines have no padding that
        // could hold stray values.
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(QString::number(g)));
        seen.insert(bits);
    }
}

void TestStudentHomeServices::ages_data()
{
    QTest::addColumn<int>("secondsAgo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("30 s") << 30 << "الآن";
    // A time ahead of the clock, as when two devices disagree by five minutes, reads as "now" and
    // not as a negative age.
    QTest::newRow("in the future") << -300 << "الآن";
    QTest::newRow("59 min") << 59 * 60 << "قبل 59 د";
    QTest::newRow("5 h") << 5 * 3600 << "قبل 5 س";
    // The text must hold at whatever hour the test runs, so the age is counted in elapsed time:
    // 108000 seconds are one full day. By calendar dates, 30 hours before 03:00 would already be
    // two days back.
    QTest::newRow("30 h") << 30 * 3600 << "أمس";
    QTest::newRow("3 days") << 3 * 86400 << "قبل 3 أيام";
}

void TestStudentHomeServices::ages()
{
    QFETCH(int, secondsAgo);
    QFETCH(QString, expected);
    // The clock is read once and handed to both sides, so the age is exact however long the test
    // takes.
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(StudentNotices::agoText(now.addSecs(-secondsAgo), now), expected);
    // A notice without a readable time gets an empty text, not an invented age.
    QCOMPARE(StudentNotices::agoText(std::nullopt, now), QString());
}

void TestStudentHomeServices::latestEvents()
{
    // Ten days ago: the local calendar date, without leading zeros.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
    const QDateTime old = now.addDays(-10);
    QCOMPARE(StudentNotices::agoText(old, now), QStringLiteral("2026/12/6"));
    // A time stored in UTC shows as the local date.
    const std::optional<QDateTime> stored = StudentNotices::timeOf(QJsonValue("2026-12-05T22:30:00Z"));
    QVERIFY(stored);
    QCOMPARE(stored->timeSpec(), Qt::LocalTime);
    QCOMPARE(stored->toUTC(), QDateTime(QDate(2026, 12, 5), QTime(22, 30), Qt::UTC));
    // A number is not taken for a timestamp, so such a notice counts as undated.
    QVERIFY(!StudentNotices::timeOf(QJsonValue(12345)));

    // The tuition payment and the behaviour notice are the newest of the six but are missing from
    // the result, so they must be filtered before the list is shortened. The other four follow by
    // date, from the 12th down to the 10th.
    const QList<QJsonObject> six{notice("marks", "2026-12-10T08:00:00Z"), notice("tuitionPayment", "2026-12-15T08:00:00Z"),
                                 notice("behavior", "2026-12-15T09:00:00Z"), notice("lessonPlan", "2026-12-11T08:00:00Z"),
                                 notice("quizMark", "2026-12-12T08:00:00Z"), notice("examNotice", "")};
    QStringList types;
    for (const QJsonObject &n : StudentNotices::latestEvents(six))
        types << n.value("type").toString();
    QCOMPARE(types, (QStringList{"quizMark", "lessonPlan", "marks", "examNotice"}));  // undated last

    // Seven visible notices, given oldest first, show both the limit of four and the sorting:
    // cutting before sorting would return days 1 to 4. The day is a single digit, as the "0" in
    // the pattern requires.
    QList<QJsonObject> seven;
    for (int day = 1; day <= 7; ++day)
        seven << notice("marks" + QString::number(day), QStringLiteral("2026-12-0%1T08:00:00Z").arg(day));
    types.clear();
    for (const QJsonObject &n : StudentNotices::latestEvents(seven))
        types << n.value("type").toString();
    QCOMPARE(types, (QStringList{"marks7", "marks6", "marks5", "marks4"}));
}

void TestStudentHomeServices::eventTargets_data()
{
    using P = StudentNotices::EventTarget::Page;
    QTest::addColumn<QJsonObject>("notice");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("subject");
    // The last two columns are the tab within the marks page and the subject to open there. Tab 0
    // is for marks, 1 for quizzes and 2 for papers.
    QTest::newRow("marks") << notice("marks", "", false, "رياضيات") << int(P::Marks) << 0 << "رياضيات";
    // Type and subject both carry blanks here. Untrimmed, the type would match no page and the
    // subject would not equal its stored name.
    QTest::newRow("quiz, subject trimmed") << notice(" quizMark ", "", false, "  علوم ") << int(P::Marks) << 1 << "علوم";
    QTest::newRow("paper") << notice("paperMark", "") << int(P::Marks) << 2 << "";
    QTest::newRow("lesson media") << notice("lessonMedia", "") << int(P::LessonPlans) << 0 << "";
    // A type without a page of its own leads to the notifications, and so does a notice with no
    // type, so a tap always has a target.
    QTest::newRow("manager notice") << notice("managerNotice", "") << int(P::Notifications) << 0 << "";
    QTest::newRow("no type") << QJsonObject{} << int(P::Notifications) << 0 << "";
}

void TestStudentHomeServices::eventTargets()
{
    QFETCH(QJsonObject, notice);
    QFETCH(int, page);
    QFETCH(int, tab);
    QFETCH(QString, subject);
    const StudentNotices::EventTarget t = StudentNotices::targetOf(notice);
    QCOMPARE(int(t.page), page);
    QCOMPARE(t.marksTab, tab);
    QCOMPARE(t.subjectName, subject);
}

void TestStudentHomeServices::profileTexts_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QStringList>("texts");  // name, class, school, avatar id, school id
    // Name, class and school have a wording for the missing case, while the two ids stay empty so
    // that callers can tell that there is none.
    QTest::newRow("empty") << QJsonObject{} << QStringList{"طالب", "صف غير محدد", "مدرسة غير محددة", "", ""};
    // A blank section counts as missing: the class is the grade alone, without a dangling " - ".
    QTest::newRow("blank section") << QJsonObject{{"fullName", "علي"}, {"gradeName", "الأول"}, {"sectionName", "  "}}
                                   << QStringList{"علي", "الأول", "مدرسة غير محددة", "", ""};
    // schoolId() returns the value as stored, with its leading blank. The trimming is seen in
    // load(), which asks for "sc" when given " sc ".
    QTest::newRow("grade and section") << QJsonObject{{"name", "هدى"}, {"gradeName", "الأول"}, {"sectionName", "أ"}, {"schoolId", " s1"}}
                                       << QStringList{"هدى", "الأول - أ", "مدرسة غير محددة", "", " s1"};
    // A fullName that is present but empty wins over name, so the fallback depends on the key and
    // not on its content. linkedStudentId serves as the avatar's id.
    QTest::newRow("empty full name stays empty") << QJsonObject{{"fullName", ""}, {"name", "x"}, {"linkedStudentId", "L1"}}
                                                 << QStringList{"", "صف غير محدد", "مدرسة غير محددة", "L1", ""};
}

void TestStudentHomeServices::profileTexts()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QStringList, texts);
    using namespace StudentDashboard;
    QCOMPARE((QStringList{studentName(profile), classText(profile), schoolName(profile), avatarId(profile), schoolId(profile)}), texts);
    // The figures use studentId only.
    QCOMPARE(studentDocId(profile), QString());
}

void TestStudentHomeServices::figures_data()
{
    QTest::addColumn<QJsonValue>("counts");
    QTest::addColumn<int>("present");
    QTest::addColumn<int>("absent");
    QTest::addColumn<int>("unread");
    QTest::addColumn<QStringList>("sections");
    // The six types fold into five sections, because the result is a set and unknown types share
    // "other". The blanks around lessonPlan are trimmed. The expected list is in alphabetical
    // order to match the sorted result.
    QTest::newRow("all kinds") << QJsonValue(QJsonObject{{"presentDays", 2}, {"absentDays", 1}, {"unreadCount", 4},
                                                        {"unreadTypes", QJsonArray{"quizMark", " lessonPlan ", "Marks", "", "lessonMedia", "transport"}}})
                               << 2 << 1 << 4 << QStringList{"bus", "marks", "media", "other", "plans"};
    // The count decides: with nothing unread the listed types are ignored, so no section shows a
    // mark that the total contradicts.
    QTest::newRow("nothing unread leaves no section") << QJsonValue(QJsonObject{{"presentDays", 5}, {"unreadCount", 0}, {"unreadTypes", QJsonArray{"marks"}}})
                                                      << 5 << 0 << 0 << QStringList{};
    // Text, a negative number and a fraction are each refused and not converted or rounded. The
    // unread count falls to 0 this way, and the sections go with it.
    QTest::newRow("not numbers count 0") << QJsonValue(QJsonObject{{"presentDays", "3"}, {"absentDays", -1}, {"unreadCount", 1.5},
                                                                   {"unreadTypes", QJsonArray{"marks"}}})
                                         << 0 << 0 << 0 << QStringList{};
    // An entry that is not text still stands for something unread, so it goes to "other" instead
    // of being lost.
    QTest::newRow("types not texts are other") << QJsonValue(QJsonObject{{"unreadCount", 2}, {"unreadTypes", QJsonArray{7, QJsonValue()}}})
                                               << 0 << 0 << 2 << QStringList{"other"};
    // A null answer and, in the next row, one of the wrong shape give the figures of an empty
    // summary and no error.
    QTest::newRow("no answer") << QJsonValue() << 0 << 0 << 0 << QStringList{};
    QTest::newRow("a list") << QJsonValue(QJsonArray{1, 2}) << 0 << 0 << 0 << QStringList{};
}

void TestStudentHomeServices::figures()
{
    QFETCH(QJsonValue, counts);
    QFETCH(int, present);
    QFETCH(int, absent);
    QFETCH(int, unread);
    QFETCH(QStringList, sections);
    const StudentDashboard::Summary s = StudentDashboard::summaryOf(counts, QJsonObject{{"transportEnabled", true}});
    QCOMPARE(s.presentDays, present);
    QCOMPARE(s.absentDays, absent);
    QCOMPARE(s.unreadCount, unread);
    // A set has no fixed order, so the values are sorted before they are compared.
    QStringList got = s.unreadSections.values();
    got.sort();
    QCOMPARE(got, sections);
    QVERIFY(s.transportEnabled);
    // Transport needs a real JSON true. The text "true" does not switch it on, and neither does a
    // school that was not found.
    QVERIFY(!StudentDashboard::summaryOf(counts, QJsonObject{{"transportEnabled", "true"}}).transportEnabled);
    QVERIFY(!StudentDashboard::summaryOf(counts, std::nullopt).transportEnabled);
    QCOMPARE(StudentDashboard::sectionOf("lessonMedia"), QStringLiteral("media"));
    QCOMPARE(StudentDashboard::sectionOf("transport"), QStringLiteral("bus"));
}

// The latest events' rows become notices with their id; rows without an id or not maps are dropped.
void TestStudentHomeServices::eventRows()
{
    // An id is what a row needs: "n3" is kept although it has no data. The empty id, the missing
    // id and the bare string are dropped.
    const QJsonArray answer{QJsonObject{{"document_id", "n1"}, {"data", QJsonObject{{"type", "marks"}, {"title", "ر"}}}},
                            QJsonObject{{"document_id", ""}, {"data", QJsonObject{{"type", "marks"}}}},
                            QJsonObject{{"data", QJsonObject{{"type", "marks"}}}}, QJsonValue("n2"),
                            QJsonObject{{"document_id", "n3"}}};
    const QList<QJsonObject> rows = StudentDashboard::eventsOf(answer);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("_documentId").toString(), QStringLiteral("n1"));
    QCOMPARE(rows[0].value("title").toString(), QStringLiteral("ر"));
    // The collection's name is added to the notice along with the id, since neither is part of the
    // row's data.
    QCOMPARE(rows[0].value("_collectionPath").toString(), QStringLiteral("notifications"));
    QCOMPARE(rows[1].value("_documentId").toString(), QStringLiteral("n3"));
    QVERIFY(StudentDashboard::eventsOf(QJsonObject{}).isEmpty());
}

void TestStudentHomeServices::figureTexts()
{
    using namespace StudentDashboard;
    // Summary is filled by position: present, absent, unread, sections, transport. Reordering its
    // fields would change what these numbers mean.
    const auto percent = [](int present, int absent) { return presentPercent(Summary{present, absent, 0, {}, false}); };
    // With no day recorded the sum is 0, so the division has to be avoided and the result is 0.
    QCOMPARE(percent(0, 0), 0);
    // 2 of 3 days are 66.67 per cent, which shows rounding and not truncation.
    QCOMPARE(percent(2, 1), 67);
    QCOMPARE(percent(1, 7), 13);  // 12.5 rounds up
    QCOMPARE(badgeText(99), QStringLiteral("99"));
    // The badge gives the exact number up to 99 and a capped text from 100 on.
    QCOMPARE(badgeText(100), QStringLiteral("99+"));
    // The hours 11, 12, 16 and 17 lie on both sides of the two changes: the midday greeting starts
    // at 12 and ends before 17.
    QCOMPARE(greeting(11), QStringLiteral("صباح الخير"));
    QCOMPARE(greeting(12), QStringLiteral("نهارك سعيد"));
    QCOMPARE(greeting(16), QStringLiteral("نهارك سعيد"));
    QCOMPARE(greeting(17), QStringLiteral("مساء الخير"));
}

void TestStudentHomeServices::loadReadsNothingWithoutAStudentRecord()
{
    // Both sources raise this counter, so a single call to either would be noticed.
    int reads = 0;
    StudentDashboard::Sources sources;
    sources.counts = [&](QString) -> QCoro::Task<QJsonValue> { ++reads; co_return QJsonValue(); };
    sources.school = [&](QString) -> QCoro::Task<std::optional<QJsonObject>> { ++reads; co_return std::nullopt; };
    // The profile has other ids but no studentId. They must not be used in its place, so load()
    // returns an empty summary before asking any source.
    const auto s = apptest::await(StudentDashboard::load(QJsonObject{{"id", "x"}, {"linkedStudentId", "y"}}, sources));
    QCOMPARE(s, StudentDashboard::Summary{});
    QCOMPARE(reads, 0);
    QString askedSchool;
    // The replacement records the id it is asked for and no longer counts. The one read expected
    // below therefore comes from the counts source alone.
    sources.school = [&](QString id) -> QCoro::Task<std::optional<QJsonObject>> { askedSchool = id; co_return std::nullopt; };
    apptest::await(StudentDashboard::load(QJsonObject{{"studentId", " s1 "}, {"schoolId", " sc "}}, sources));
    QCOMPARE(reads, 1);
    // The profile holds " sc ", so load() trims the id before it asks for the school.
    QCOMPARE(askedSchool, QStringLiteral("sc"));
}

void TestStudentHomeServices::aFailedReadFailsTheWholeLoad()
{
    StudentDashboard::Sources sources;
    sources.counts = [](QString) -> QCoro::Task<QJsonValue> {
        // The pause makes the task suspend, so the error arrives after the school's source could
        // have answered. An error thrown at once would not test that order.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));  // as a network read, it fails later
        throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
    };
    sources.school = [](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; };
    // (A task ending in an exception is awaited inside a coroutine: QCoro's waitFor does not return from one.)
    bool failed = false;
    const QJsonObject profile{{"studentId", "s1"}};
    // The coroutine uses its captures after it has been suspended, and they live in this lambda
    // object. It has to stay a named variable until the await is over.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await StudentDashboard::load(profile, sources);
        } catch (...) {
            // Any exception is accepted. What is tested is that the failure reaches the caller
            // instead of a summary with zeros that would look like real figures.
            failed = true;
        }
    };
    apptest::await(run());
    QVERIFY(failed);
}

// This main creates a QCoreApplication, whose event loop the awaited tasks need, and requires no
// display. Painting shapes on a QImage works under it, but drawing text would need a
// QGuiApplication for the fonts.
QTEST_GUILESS_MAIN(TestStudentHomeServices)
#include "test_student_home_services.moc"
