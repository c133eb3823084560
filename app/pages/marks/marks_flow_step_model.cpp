/*
 * Turns a step's assignments and documents into card rows and keeps both the rows and their
 * student counts current. follow() picks the source: the subjects and sections are computed at
 * once from the assignments, while the schools and grades arrive later through setDocuments().
 * Both ways end in apply(), which merges the new rows into the old ones and then lets
 * followCounts() start and end the count subscriptions. Counts come back through setCount(), which
 * finds the row by its key and not by its index, so a count still lands on the right card after
 * rows have moved.
 */
#include "pages/marks/marks_flow_step_model.h"

#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

using TeacherMarksFlow::Mode;

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

// The name a school is sorted by and shown under: "name", or "schoolName" when the first is empty.
QString schoolNameOf(const QJsonObject &s)
{
    const QString n = textOf(s, "name");
    return n.isEmpty() ? textOf(s, "schoolName") : n;
}

} // namespace

bool MarksFlowStepModel::Row::sameCard(const Row &o) const
{
    // The count is left out on purpose. It travels apart through setCount(), and a row that counts
    // other students already differs in one of the three count fields.
    return key == o.key && title == o.title && line == o.line && counted == o.counted && countSchool == o.countSchool
        && countGrade == o.countGrade && countSection == o.countSection && schoolId == o.schoolId
        && schoolName == o.schoolName && assignments == o.assignments && assignment == o.assignment;
}

MarksFlowStepModel::MarksFlowStepModel(MarksFlowStep step, Mode mode, QString schoolId, QString schoolName, QString gradeName,
                                       QList<QJsonObject> assignments, QObject *parent)
    : QAbstractListModel(parent), m_step(step), m_mode(mode), m_schoolId(std::move(schoolId)),
      m_schoolName(std::move(schoolName)), m_gradeName(std::move(gradeName)), m_assignments(std::move(assignments)),
      m_counts(liveStudentCounts())
{
}

SeftaStreamFilters MarksFlowStepModel::countFilters(const QString &schoolId, const QString &gradeName, const QString &sectionName)
{
    // Names are trimmed before they are matched, and a blank one adds no condition: school "s1"
    // with grade " 5 " and a blank section asks for schoolId "s1" and gradeName "5".
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId}};
    if (!gradeName.trimmed().isEmpty())
        filters.equals.insert(QStringLiteral("gradeName"), gradeName.trimmed());
    if (!sectionName.trimmed().isEmpty())
        filters.equals.insert(QStringLiteral("sectionName"), sectionName.trimmed());
    return filters;
}

MarksFlowStepModel::CountFollower MarksFlowStepModel::liveStudentCounts()
{
    return [](QObject *context, const SeftaStreamFilters &filters, std::function<void(int)> onCount) {
        return SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
            .listen(
                context,
                [onCount](const QList<QJsonObject> &rows) {
                    // Deleted students are dropped here and not by the filter, so a student
                    // document without an isDeleted field counts as live.
                    onCount(int(std::count_if(rows.begin(), rows.end(), [](const QJsonObject &s) {
                        return !s.value(QStringLiteral("isDeleted")).toBool();
                    })));
                },
                [onCount](const std::exception_ptr &) { onCount(0); });  // a failed count shows 0
    };
}

int MarksFlowStepModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MarksFlowStepModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.title;
    case KeyRole: return r.key;
    case LineRole: return r.line;
    // An invalid variant tells a view that the row has no count at all, which is different from a
    // count of 0.
    case CountRole: return r.counted ? QVariant(r.count) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> MarksFlowStepModel::roleNames() const
{
    return {{Qt::DisplayRole, "title"}, {KeyRole, "key"}, {LineRole, "line"}, {CountRole, "count"}};
}

QString MarksFlowStepModel::emptyText() const
{
    switch (m_step) {
    case MarksFlowStep::Schools: return QStringLiteral("لا توجد مدارس مرتبطة بك حالياً.");
    case MarksFlowStep::Grades:
    case MarksFlowStep::Subjects: return QStringLiteral("لا توجد صفوف ومواد مرتبطة بك حالياً.");
    case MarksFlowStep::Sections: return QStringLiteral("لا توجد شعب مرتبطة بك حالياً.");
    }
    return {};
}

void MarksFlowStepModel::follow()
{
    // Ends the earlier subscription first, so that a second call doesn't leave two streams feeding
    // the same rows. The rows themselves stay until the new answer comes.
    m_sub.cancel();
    m_error.clear();
    if (m_step == MarksFlowStep::Subjects || m_step == MarksFlowStep::Sections) {
        m_loaded = true;
        apply(fixedRows());
        emit stateChanged();
        return;
    }
    SeftaStreamFilters filters;
    QString collection = QStringLiteral("grades");
    QString failure = QStringLiteral("حدث خطأ: ");
    if (m_step == MarksFlowStep::Schools) {
        const QSet<QString> ids = TeacherMarksFlow::schoolIds(m_assignments);
        if (ids.isEmpty()) {  // nothing to read: the empty step at once
            m_loaded = true;
            apply({});
            emit stateChanged();
            return;
        }
        // Asks only for the teacher's own schools by document id; the grades below are asked for
        // by school.
        filters.documentIds = QStringList(ids.begin(), ids.end());
        collection = QStringLiteral("schools");
        failure = QStringLiteral("حدث خطأ أثناء تحميل المدارس: ");
    } else {
        filters.equals = {{QStringLiteral("schoolId"), m_schoolId}};
    }
    // The loading state is announced before the stream starts, so that an answer that comes at
    // once still follows it.
    m_loaded = false;
    emit stateChanged();
    m_sub = SeftaDocumentStore::streamCollection(collection, filters)
                .listen(
                    this, [this](const QList<QJsonObject> &rows) { setDocuments(rows); },
                    [this, failure](const std::exception_ptr &e) { setError(failure + seftaErrorMessage(e)); });
}

void MarksFlowStepModel::setDocuments(const QList<QJsonObject> &documents)
{
    // Must be worked out before the two fields are overwritten. Only the first answer and the
    // first one after a failure change the state; later answers speak through the row signals
    // alone.
    const bool stateMoves = !m_loaded || !m_error.isEmpty();
    m_loaded = true;
    m_error.clear();
    apply(m_step == MarksFlowStep::Schools ? schoolRows(documents) : gradeRows(documents));
    if (stateMoves)
        emit stateChanged();
}

void MarksFlowStepModel::setError(const QString &message)
{
    // m_loaded is not touched: a failure before the first answer leaves the step unloaded, a later
    // one leaves it loaded with its rows.
    m_error = message;
    emit stateChanged();
}

void MarksFlowStepModel::setCount(const QString &key, int count)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &r = m_rows[i];
        if (r.key != key || !r.counted)
            continue;
        // An unchanged number sends no signal, so a stream that repeats itself causes no repaint.
        if (r.count != count) {
            r.count = count;
            emit dataChanged(index(i), index(i), {CountRole});
        }
        return;
    }
}

QList<MarksFlowStepModel::Row> MarksFlowStepModel::schoolRows(QList<QJsonObject> schools) const
{
    const QSet<QString> ids = TeacherMarksFlow::schoolIds(m_assignments);
    // Keeps only the schools the assignments name, also when the documents were handed to
    // setDocuments() directly.
    schools.removeIf([&ids](const QJsonObject &s) { return !ids.contains(textOf(s, "_documentId")); });
    // Schools with the same name keep the order of the answer, so they don't swap places by the
    // sort alone.
    std::stable_sort(schools.begin(), schools.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return schoolNameOf(a) < schoolNameOf(b); });
    QList<Row> out;
    for (const QJsonObject &s : schools) {
        Row r;
        r.key = textOf(s, "_documentId");
        const QString name = schoolNameOf(s).trimmed();
        r.title = name.isEmpty() ? QStringLiteral("مدرسة") : name;
        r.line = TeacherMarksFlow::schoolsLine(m_mode);
        r.counted = true;
        r.countSchool = r.key;  // the school's own id: the schools step has no school of its own
        r.schoolId = r.key;
        r.schoolName = name;
        r.assignments = TeacherMarksFlow::ofSchool(m_assignments, r.key);
        out.append(r);
    }
    return out;
}

QList<MarksFlowStepModel::Row> MarksFlowStepModel::gradeRows(const QList<QJsonObject> &grades) const
{
    QList<Row> out;
    // The school's grade documents and the teacher's assignments are joined by
    // TeacherMarksFlow::grades(); each group becomes one card and takes its own assignments to the
    // next step.
    for (const TeacherMarksFlow::GradeGroup &g : TeacherMarksFlow::grades(m_assignments, grades)) {
        Row r;
        r.key = g.gradeName;
        r.title = g.gradeName;
        r.line = QStringLiteral("اضغط لعرض المواد");
        r.counted = true;
        r.countSchool = m_schoolId;
        r.countGrade = g.gradeName;
        r.schoolId = m_schoolId;
        r.schoolName = m_schoolName;
        r.assignments = g.assignments;
        out.append(r);
    }
    return out;
}

QList<MarksFlowStepModel::Row> MarksFlowStepModel::fixedRows() const
{
    QList<Row> out;
    if (m_step == MarksFlowStep::Subjects) {
        for (const auto &s : TeacherMarksFlow::subjects(m_assignments)) {
            Row r;
            r.key = s.first;
            r.title = s.first;
            r.line = QStringLiteral("اضغط لعرض الشعب");
            r.schoolId = m_schoolId;
            r.schoolName = m_schoolName;
            r.assignments = s.second;
            out.append(r);
        }
        return out;
    }
    for (const QJsonObject &a : TeacherMarksFlow::sections(m_assignments)) {
        Row r;
        const QString sectionName = textOf(a, "sectionName");
        // The id keeps two sections of the same name apart: "A" with id 7 and "A" with id 9 give
        // two keys. Without it they would share one count and look like one row to apply().
        r.key = sectionName.trimmed() + QChar(0x1f) + textOf(a, "sectionId");
        r.title = TeacherMarksFlow::sectionTitle(sectionName);
        r.line = TeacherMarksFlow::sectionsLine(m_mode);
        r.counted = true;
        r.countSchool = m_schoolId;
        r.countGrade = m_gradeName;
        r.countSection = sectionName;
        r.schoolId = m_schoolId;
        r.schoolName = m_schoolName;
        r.assignment = a;
        out.append(r);
    }
    return out;
}

// The rows become `next`. The same keys in the same order: each row whose card differs is changed in place (its count
// kept while it counts the same students). Otherwise the model is reset, and a row kept keeps its count.
void MarksFlowStepModel::apply(QList<Row> next)
{
    // These pointers go into m_rows, so they may be used only until the rows are replaced further
    // down.
    QHash<QString, const Row *> now;
    for (const Row &r : m_rows)
        now.insert(r.key, &r);
    // A new row starts with count 0. Taking over the old number when school, grade and section are
    // the same keeps the card from dropping to 0, since its running count is not started again.
    for (Row &r : next)
        if (const Row *was = now.value(r.key); was && was->counted && r.counted && was->countSchool == r.countSchool
                                              && was->countGrade == r.countGrade && was->countSection == r.countSection)
            r.count = was->count;
    const auto keysOf = [](const QList<Row> &rows) {
        QStringList keys;
        for (const Row &r : rows)
            keys.append(r.key);
        return keys;
    };
    if (keysOf(next) == keysOf(m_rows)) {
        for (int i = 0; i < next.size(); ++i) {
            if (!m_rows.at(i).sameCard(next.at(i))) {
                m_rows[i] = next.at(i);
                // No roles are named, which tells views that all of them may have changed.
                emit dataChanged(index(i), index(i));
            }
        }
    } else {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }
    // Comes after the rows are in place, because a follower may call back at once and setCount()
    // must then find the row.
    followCounts();
}

// One count per counted row; a count whose row went, or now counts other students, ends.
void MarksFlowStepModel::followCounts()
{
    QHash<QString, QString> wanted;  // key -> what it counts
    // The separator keeps neighbouring fields apart: "ab" with "c" and "a" with "bc" would
    // otherwise give the same text.
    for (const Row &r : m_rows)
        if (r.counted)
            wanted.insert(r.key, r.countSchool + QChar(0x1f) + r.countGrade + QChar(0x1f) + r.countSection);
    for (auto it = m_countSubs.begin(); it != m_countSubs.end();) {
        // For a row that went, value() gives an empty string. That never equals a stored text,
        // which holds at least the two separators, so one test covers both the missing and the
        // changed row.
        if (wanted.value(it.key()) != it->what) {
            it->subscription.cancel();
            it = m_countSubs.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_counts)
        return;
    for (const Row &r : m_rows) {
        // A count that survived the loop above runs on undisturbed; only new keys start one.
        if (!r.counted || m_countSubs.contains(r.key))
            continue;
        const QString key = r.key;
        CountSub sub;
        sub.what = wanted.value(key);
        m_countSubs.insert(key, sub);
        // A follower set from outside may call back later than its context allows, so the callback
        // checks that the model still exists.
        QPointer<MarksFlowStepModel> self(this);
        m_countSubs[key].subscription = m_counts(this, countFilters(r.countSchool, r.countGrade, r.countSection),
                                                 [self, key](int n) {
                                                     if (self)
                                                         self->setCount(key, n);
                                                 });
    }
}
