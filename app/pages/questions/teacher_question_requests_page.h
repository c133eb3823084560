#pragma once

#include "core/sefta_export.h"
#include "services/questions/teacher_question_requests.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class SeftaCardList;

// "طلبات تسليم الأسئلة": the question delivery requests the exam committees sent the signed-in teacher, newest first,
// each with its school, year, note and the teacher's subjects marked as received or still awaited. The teacher hands
// the questions in to the committee; the committee records what it received, this page follows it.
class SEFTA_APP_EXPORT TeacherQuestionRequestsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("طلبات تسليم الأسئلة");
    static inline const QString emptyText = QStringLiteral("لا توجد طلبات تسليم أسئلة من اللجنة الامتحانية");

    explicit TeacherQuestionRequestsPage(QWidget *parent = nullptr);
    QCoro::Task<> reload();
    const QList<TeacherQuestionRequest> &requests() const { return m_requests; }
    SeftaCardList *list() const { return m_list; }
    // "المستلم N من M", "كل المواد مستلمة" or "لا توجد مواد ضمن هذا الطلب".
    static QString progressText(const TeacherQuestionRequest &request);

private:
    QWidget *card(const TeacherQuestionRequest &request);

    SeftaCardList *m_list = nullptr;
    QList<TeacherQuestionRequest> m_requests;
};
