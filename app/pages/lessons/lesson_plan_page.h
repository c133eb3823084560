#pragma once

#include "core/sefta_export.h"
#include "services/lessons/lesson_composer.h"
#include "services/lessons/lesson_media_batch.h"

#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class LessonFeedView;
class QToolButton;
class QPushButton;
class SeftaModal;

// How the lesson page is opened: plainly by the teacher's home, or by a manager for a chosen teacher and class.
struct SEFTA_APP_EXPORT LessonPlanPageArgs
{
    bool isManagerProxy = false;
    bool openComposerOnStart = false;
    QString teacherUid, teacherName, schoolId, schoolName, gradeName, sectionId, sectionName, subjectId, subjectName;
};

// The teacher's page of lesson entries ("اليومي والكوز"): everything the teacher has sent (preparations, quiz
// notices, lesson documentation) newest first, the composer of a new entry, the lesson documentation dialog, the
// "done" marks and deleting. A school's manager uses the same page to send on a teacher's behalf (proxy mode), with
// the teacher, school, grade, section and subject fixed.
class SEFTA_APP_EXPORT LessonPlanPage : public QWidget
{
    Q_OBJECT
public:
    using Args = LessonPlanPageArgs;
    explicit LessonPlanPage(Args args = Args(), QWidget *parent = nullptr);
    ~LessonPlanPage() override;

    QString effectiveTeacherUid() const;
    QString teacherName() const { return m_teacherName; }
    bool isLoadingProfile() const { return m_loadingProfile; }
    LessonFeedView *feed() const { return m_feed; }
    QPushButton *addButton() const { return m_add; }
    QToolButton *mediaButton() const { return m_mediaButton; }
    int reloadCounter() const { return m_reload; }

    SeftaModal *showAddDialog();
    SeftaModal *showLessonMediaDialog();
    QCoro::Task<> toggleCompleted(QString entryId, bool completed);
    QCoro::Task<> deletePlan(QString entryId);
    QCoro::Task<> deleteLessonMedia(QJsonObject row);
    void refreshFeed();
    void show(const QString &message);

    // The chosen targets the page keeps between openings of its dialogs.
    struct Choice {
        QString schoolId, schoolName, gradeName, subjectId, subjectText;
    };
    const Choice &choice() const { return m_choice; }

private:
    // The widgets and state of one opening of the composer, handed to its send.
    struct ComposerParts {
        QPointer<LessonPlanPage> page;
        QPointer<SeftaModal> modal;
        QPointer<QWidget> card;
        std::shared_ptr<LessonComposer> composer;
        class QComboBox *type = nullptr;
        class LessonTargetForm *targets = nullptr;
        std::shared_ptr<std::optional<QDate>> quizDate;
        class QPlainTextEdit *note = nullptr;
        class QPlainTextEdit *reason = nullptr;
        class QLineEdit *from = nullptr;
        class QLineEdit *to = nullptr;
        class QLabel *error = nullptr;
        QPushButton *save = nullptr;
        QPushButton *cancel = nullptr;
        QString firstKey;
        QString namesText;
    };
    static QCoro::Task<> submitComposer(ComposerParts parts);
    QCoro::Task<> loadTeacherProfile();
    QWidget *buildRow(const QJsonObject &row);
    QCoro::Task<> sendMedia(SeftaModal *modal, class LessonMediaDialogState *state);

    Args m_args;
    QString m_teacherName = QStringLiteral("مدرس");
    QStringList m_subjects;
    bool m_loadingProfile = true;
    bool m_saving = false;
    int m_reload = 0;
    Choice m_choice;
    QString m_reason;
    LessonFeedView *m_feed = nullptr;
    QPushButton *m_add = nullptr;
    QToolButton *m_mediaButton = nullptr;
};
