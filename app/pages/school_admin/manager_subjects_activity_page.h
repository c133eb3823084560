#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>
#include <QWidget>

class SeftaStateView;
class QVBoxLayout;

// "نشاط المواد" of the given schools (the manager's one school; a supervisor's several, school after school): one
// expandable card per teacher, subject and grade with the preparations sent, the quizzes the teacher completed and the
// exams completed in the school's timetables. Loads once when opened.
class SEFTA_APP_EXPORT ManagerSubjectsActivityPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("لا توجد مواد مرتبطة بالمدرسين في هذه المدرسة حالياً");
    static inline const QString errorPrefix = QStringLiteral("حدث خطأ أثناء تحميل نشاط المواد:\n");

    explicit ManagerSubjectsActivityPage(QStringList schoolIds, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }

private:
    QCoro::Task<> load();

    QStringList m_schoolIds;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
};
