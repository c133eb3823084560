#include "services/student_home/student_subject_visual.h"

#include "services/student_home/student_notices.h"

#include <QList>
#include <QStringList>

namespace {

struct SubjectGroup
{
    QStringList keywords;   // normalised once
    StudentSubjectVisual visual;
};

QList<SubjectGroup> makeGroups()
{
    using G = StudentSubjectGroup;
    const struct {
        QStringList words;
        G group;
        QRgb color;
    } table[] = {
        {{"جرائم حزب البعث", "حزب البعث"}, G::BaathCrimes, 0xFF8D3B52},
        {{"جيولوجيا", "علم الارض"}, G::Geology, 0xFF8A6438},
        {{"اجتماعيات", "الاجتماعيات"}, G::SocialStudies, 0xFF6D55B8},
        {{"جغرافيه", "جغرافيا"}, G::Geography, 0xFF1683A5},
        {{"تاريخ"}, G::History, 0xFF9A6037},
        {{"قراءه", "مطالعه"}, G::Reading, 0xFF6A58C9},
        {{"اسلاميه", "تربيه اسلاميه", "قران", "القران الكريم", "فقه", "حديث"}, G::Islamic, 0xFF168A6B},
        {{"اللغه العربيه", "عربي", "قواعد", "نحو", "املاء", "تعبير", "ادب", "نصوص"}, G::Arabic, 0xFFB4535A},
        {{"انكليزي", "انجليزي", "اللغه الانجليزيه", "english"}, G::English, 0xFF315DC4},
        {{"كردي", "اللغه الكرديه"}, G::Kurdish, 0xFF8C4BB8},
        {{"رياضيات", "حساب"}, G::Mathematics, 0xFF4D62C8},
        {{"احياء"}, G::Biology, 0xFF268A55},
        {{"كيمياء"}, G::Chemistry, 0xFF7B4BB7},
        {{"فيزياء"}, G::Physics, 0xFFD18A16},
        {{"علوم"}, G::Science, 0xFF188B86},
        {{"حاسوب", "كمبيوتر", "تكنولوجيا", "تقنيه المعلومات", "معلوماتيه"}, G::Computing, 0xFF336FA1},
        {{"اقتصاد"}, G::Economics, 0xFF2D8C70},
        {{"فلسفه", "علم النفس", "منطق"}, G::Philosophy, 0xFF8653A6},
        {{"وطنيه", "تربيه وطنيه"}, G::Patriotic, 0xFF3C75B7},
        {{"فنيه", "رسم", "تربيه فنيه"}, G::Art, 0xFFD15B87},
        {{"رياضه", "تربيه رياضيه"}, G::Sports, 0xFF3A9A58},
        {{"مهنيه", "حرف", "صناعيه", "زراعيه"}, G::Vocational, 0xFF8D673E},
        {{"موسيقي", "نشيد", "اناشيد"}, G::Music, 0xFFB14D92},
        {{"بيئه"}, G::Environment, 0xFF31935E},
        {{"حقوق الانسان"}, G::HumanRights, 0xFF5E667B},
    };
    QList<SubjectGroup> out;
    for (const auto &row : table) {
        SubjectGroup g{{}, {row.group, row.color}};
        for (const QString &w : row.words)
            g.keywords << StudentNotices::normalizeArabic(w);
        out << g;
    }
    return out;
}

} // namespace

const StudentSubjectVisual &studentSubjectVisual(const QString &subjectName)
{
    static const QList<SubjectGroup> groups = makeGroups();
    static const StudentSubjectVisual fallback;
    const QString name = StudentNotices::normalizeArabic(subjectName);
    if (name.isEmpty())
        return fallback;
    for (const SubjectGroup &g : groups)
        for (const QString &k : g.keywords)
            if (name.contains(k))
                return g.visual;
    return fallback;
}
