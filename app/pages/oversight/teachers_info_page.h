#pragma once

#include "core/sefta_export.h"
#include "services/oversight/teacher_subjects_loader.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;
class SeftaExpandableCard;
class SeftaStateView;

// The teachers of the given schools: one closed card per teacher and school, opening on the subjects the teacher
// teaches there with their grades. Read once each time the page is built, from the rows every teacher statistics
// page shares.
class SEFTA_APP_EXPORT InvestorTeachersPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مدرسين مدرستي");
    static inline const QString emptyText = QStringLiteral("لا يوجد مدرسون مرتبطون بمدارسك");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل المدرسين: ");

    explicit InvestorTeachersPage(QStringList schoolIds,
                                  OversightTeacherSubjects::Sources sources = OversightTeacherSubjects::backendSources(),
                                  QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QList<SeftaExpandableCard *> cards() const;
    // The line of one row in its teacher's card: the subject, then " | " and the grades when it has any.
    static QString subjectLine(const OversightStats::TeacherSubject &row);

private:
    QCoro::Task<> load();
    void show(const QList<OversightStats::TeacherSubject> &rows);

    QStringList m_schoolIds;
    OversightTeacherSubjects::Sources m_sources;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
