#pragma once

#include "core/sefta_export.h"

#include "services/student_home/student_subject_activity.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QToolButton;
class SeftaStateView;

// "النشاط والمشاركة": one student's record per subject as the teachers keep it. Each subject is a card with five
// counts ("محضّر"، "غير محضّر"، "حاضر"، "غائب"، "مجاز") that opens to its latest recorded days. Loaded once when
// shown, again on "تحديث"; a failed load offers "إعادة المحاولة".
class SEFTA_APP_EXPORT StudentSubjectActivityPanel : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("لا توجد مشاركات مسجلة من المدرسين حالياً");
    static inline const QString failedText = QStringLiteral("تعذر تحميل النشاط، تحقق من الاتصال");
    static inline const QString daysLine = QStringLiteral("آخر 20 يوماً مسجلاً للمادة");

    explicit StudentSubjectActivityPanel(QString studentId, StudentSubjectActivity::Call call = StudentSubjectActivity::backend(),
                                         QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    QString stateText() const;
    QList<QJsonObject> subjects() const { return m_subjects; }
    // The card of a subject: its counts' texts, whether it is open, opening it.
    QStringList chipsOf(const QString &subject) const;
    void setExpanded(const QString &subject, bool open);
    QStringList dayLinesOf(const QString &subject) const;
    QPushButton *retryButton() const;
    QToolButton *refreshButton() const { return m_refresh; }

    QCoro::Task<> refresh();

private:
    void render();

    QString m_studentId;
    StudentSubjectActivity::Call m_call;
    QList<QJsonObject> m_subjects;
    bool m_loading = false;
    bool m_failed = false;
    int m_generation = 0;
    SeftaStateView *m_state = nullptr;
    QToolButton *m_refresh = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
};
