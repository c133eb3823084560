/*
 * Shows a student the lesson entries of their school and grade in one feed. The profile supplies
 * the feed's filters, and each row is checked against it once more before a card is built.
 * Separately, a coroutine finds the grade's sections, gathers their subject names and hands them
 * to the feed, which therefore has to exist before that load starts.
 */
#include "pages/lessons/student_lesson_plans_page.h"

#include "core/json_values.h"
#include "widgets/lessons/lesson_cards.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "services/auth/user_record.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString profileText(const QJsonObject &p, const char *key) { return json::text(p.value(QLatin1String(key))).trimmed(); }

} // namespace

StudentLessonPlansPage::StudentLessonPlansPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("studentLessonPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("اليومي والكوز"));
    QVBoxLayout *column = lessonPageColumn(frame, this);
    LessonFeedView::Settings settings;
    settings.equals = {{QStringLiteral("schoolId"), profileText(m_profile, "schoolId")},
                       {QStringLiteral("gradeName"), profileText(m_profile, "gradeName")}};
    settings.orFilters = LessonEntries::studentOrFilters(m_profile);
    settings.collectionPaths = {LessonEntries::collection, LessonEntries::mediaCollection};
    QPointer<StudentLessonPlansPage> self(this);
    // The row builder holds a QPointer, so a call after the page is gone returns null instead of
    // using a dead object.
    m_feed = new LessonFeedView(settings, {}, [self](const QJsonObject &row) -> QWidget * {
        return self ? self->buildRow(row) : nullptr;
    }, this);
    column->addWidget(m_feed);
    loadSubjects();
}

QWidget *StudentLessonPlansPage::buildRow(const QJsonObject &row)
{
    // The query narrows by school, grade and the student filters; this check decides for the
    // single row. A rejected row still yields a widget, hidden and of size 0 by 0, rather than
    // null.
    if (!LessonEntries::matchesStudent(m_profile, row)) {
        auto *nothing = new QWidget;
        nothing->setFixedSize(0, 0);
        nothing->hide();
        return nothing;
    }
    // The file key is tested first, so a media row that has one gets the PDF card, not the
    // attachment card.
    if (!json::text(row.value(QStringLiteral("fileKey"))).isEmpty())
        return new LessonPdfCard(row);
    if (row.value(QStringLiteral("_timelineKind")).toString() == QLatin1String("media"))
        return new LessonAttachmentCard(row);
    return new StudentLessonCard(row);
}

// Accepts both the single "subject" field and the "subjects" list, whose items may be plain text
// or objects. A subject " Math " with the list ["Math", {"name": "", "subjectName": "Physics"}]
// gives Math and Physics: names are trimmed, blanks skipped and repeats dropped.
QStringList StudentLessonPlansPage::subjectsOfSections(const QList<QJsonObject> &sections)
{
    QStringList out;
    auto add = [&out](const QString &s) {
        if (!s.trimmed().isEmpty() && !out.contains(s.trimmed()))
            out.append(s.trimmed());
    };
    for (const QJsonObject &s : sections) {
        add(json::text(s.value(QStringLiteral("subject"))));
        for (const QJsonValue &v : s.value(QStringLiteral("subjects")).toArray()) {
            if (v.isObject()) {
                const QJsonObject m = v.toObject();
                const QString name = json::text(m.value(QStringLiteral("name"))).trimmed();
                add(name.isEmpty() ? json::text(m.value(QStringLiteral("subjectName"))) : name);
            } else {
                add(json::text(v));
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QCoro::Task<> StudentLessonPlansPage::loadSubjects()
{
    QPointer<StudentLessonPlansPage> self(this);
    QStringList subjects;
    try {
        QString gradeId = UserRecord::fromJson(m_profile).gradeId();
        const QString school = profileText(m_profile, "schoolId");
        // Without a grade id in the profile, the grade is looked up by school and name and the
        // first match is used. If the school is missing as well, nothing is queried and the list
        // stays empty.
        if (gradeId.isEmpty() && !school.isEmpty()) {
            const QJsonObject filter{{QStringLiteral("schoolId"), school}, {QStringLiteral("name"), profileText(m_profile, "gradeName")}};
            const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(QStringLiteral("grades"), filter);
            if (!grades.isEmpty()) {
                gradeId = grades.first().value(QStringLiteral("_documentId")).toString();
                if (gradeId.isEmpty())
                    gradeId = json::text(grades.first().value(QStringLiteral("id")));
            }
        }
        if (!gradeId.isEmpty()) {
            const QJsonObject filter{{QStringLiteral("gradeId"), gradeId}};
            const QList<QJsonObject> sections = co_await SeftaDocumentStore::where(QStringLiteral("sections"), filter);
            subjects = subjectsOfSections(sections);
        }
    } catch (const std::exception &) {
        subjects.clear();
    }
    // Checked after both awaits and before any member is written, as the page may have closed
    // meanwhile. A failed load arrives here with an empty list.
    if (!self)
        co_return;
    m_subjects = subjects;
    m_feed->setSubjectNames(subjects);
}

#include "moc_student_lesson_plans_page.cpp"
