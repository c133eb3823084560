#pragma once

#include "core/sefta_export.h"
#include "platform/image_picker.h"
#include "services/questions/question_archive_periods.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// How the upload dialog opens: the committee, its schools, the teachers offered, an optional fixed teacher and
// course, the initial year and exam name and whether they are locked.
struct SEFTA_APP_EXPORT QuestionArchiveUploadSpec
{
    QJsonObject profile;
    QStringList schoolIds;
    QList<QJsonObject> teachers;
    std::optional<QJsonObject> fixedTeacher;
    std::optional<QuestionArchiveCourse> fixedCourse;
    QString initialYear;
    QString initialExam;
    bool yearLocked = false;
    bool examLocked = false;
};

// The dialog that adds the pages of one past exam to the archive: the teacher and course, the academic year and the
// exam's name, the page images; saving uploads every page (one after another) and writes one new record. The modal
// closes with true once a record is written; every refusal and failure is told in an alert and keeps what was
// chosen, so a second save starts again with every page.
class SEFTA_APP_EXPORT QuestionArchiveUploadDialog : public SeftaDialogCard
{
    Q_OBJECT
public:
    static QString titleFor(const QuestionArchiveUploadSpec &spec);
    // The year proposed when none is given: from September on the year that starts then.
    static QString currentAcademicYear(QDate today);

    static SeftaModal *open(QWidget *context, QuestionArchiveUploadSpec spec);
    // True when a record was written.
    static QCoro::Task<bool> ask(QWidget *context, QuestionArchiveUploadSpec spec);

    QuestionArchiveUploadDialog(QuestionArchiveUploadSpec spec, QWidget *parent = nullptr);

    QCoro::Task<> pickImages();
    QCoro::Task<> save();
    const QList<ChosenImage> &picked() const { return m_picked; }
    QString progressText() const;

private:
    void chooseTeacher(const QString &id);
    void fillCourses();
    void drawPicked();
    void setRunning(bool running, const QString &progress = {});
    void tell(const QString &text);
    void finish(bool saved);

    QuestionArchiveUploadSpec m_spec;
    std::optional<QJsonObject> m_teacher;
    std::optional<QuestionArchiveCourse> m_course;
    QList<QuestionArchiveCourse> m_courses;
    QList<ChosenImage> m_picked;
    bool m_running = false;
    QComboBox *m_teacherBox = nullptr;
    QComboBox *m_courseBox = nullptr;
    QLineEdit *m_year = nullptr;
    QLineEdit *m_exam = nullptr;
    QPushButton *m_pick = nullptr;
    QLabel *m_pickedCount = nullptr;
    QVBoxLayout *m_pickedList = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};
