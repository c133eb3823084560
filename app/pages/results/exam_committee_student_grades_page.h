#pragma once

#include "core/sefta_export.h"
#include "services/committee/exam_committee_service.h"
#include "services/results/exam_results.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The year results of one section of one school: the committee (or a read-only viewer: the school's manager, a
// monitor) picks the school, the academic year, the grade and the section; each student's result card is built from
// the marks records; the cards of the section or of one student are printed. On the committee's page the decision
// panel sets and applies the grace-point decision (every write is a server procedure that checks the committee and
// the school); a read-only page only shows whether a decision is on and never writes.
class SEFTA_APP_EXPORT ExamCommitteeStudentGradesPage : public QWidget
{
    Q_OBJECT
public:
    ExamCommitteeStudentGradesPage(QJsonObject profile, bool readOnly, QString title, QWidget *parent = nullptr);

    static inline const QString noSchoolsText = QStringLiteral("لا توجد مدارس مرتبطة باللجنة.");
    static inline const QString chooseHint = QStringLiteral("اختر الصف ثم الشعبة لعرض بطاقات الطلاب.");
    static inline const QString noStudentsText = QStringLiteral("لا يوجد طلاب في الصف والشعبة المختارين.");

    bool isReadOnly() const { return m_readOnly; }
    QString schoolId() const { return m_schoolId; }
    QString academicYear() const { return m_academicYear; }
    QString gradeName() const { return m_gradeName; }
    QString sectionId() const { return m_sectionId; }
    bool singleMode() const { return m_singleMode; }
    QString selectedStudentId() const { return m_selectedStudentId; }
    int decisionPoints() const { return m_decisionPoints; }
    int decisionMaxSubjects() const { return m_decisionMaxSubjects; }
    bool decisionEnabled() const { return m_decisionEnabled; }
    bool decisionBusy() const { return m_decisionBusy; }
    // The cards on screen, in the students' order.
    const QList<ExamResultCardData> &cards() const { return m_cards; }

    // Loads done, for tests: the schools, then the choices and cards of the current selection.
    QCoro::Task<> ready();
    // Selection changes, as the selectors make them (each reloads what depends on it).
    QCoro::Task<> chooseSchool(QString schoolId);
    QCoro::Task<> chooseYear(QString year);
    QCoro::Task<> chooseGrade(QString gradeName);
    QCoro::Task<> chooseSection(QString sectionId);
    QCoro::Task<> chooseMode(bool single);
    void selectStudent(const QString &studentId);

    // The decision actions (committee only; each refuses to start while another runs or without a school).
    QCoro::Task<> editDecisionSettings();
    QCoro::Task<> toggleDecision(bool on);
    QCoro::Task<> showDecisionPreview();
    QCoro::Task<> editStudentDecision(QString studentId);
    // Printing: the cards of the selection, or one student's card.
    QCoro::Task<> printSelection();
    QCoro::Task<> printStudent(QString studentId);

private:
    QCoro::Task<> loadSchools();
    QCoro::Task<> loadDecisionSettings();
    QCoro::Task<> loadGrades();
    QCoro::Task<> loadSections();
    QCoro::Task<> loadCards();
    QCoro::Task<> applyDecisionToAll();
    QCoro::Task<> removeDecisionFromAll();
    QCoro::Task<QList<ExamResultCardData>> cardsOfSelection();
    QCoro::Task<ExamResultCardData> cardOf(QJsonObject student);
    QCoro::Task<> openPreview(QList<ExamResultCardData> cards, bool showDecision, QString title);
    void renderDecisionPanel();
    void renderSelectionBlock();
    void renderCards();
    void setDecisionBusy(bool busy);
    ExamResults::CardContext cardContext() const;
    void run(std::function<QCoro::Task<>()> work, QWidget *busy = nullptr);

    QJsonObject m_profile;
    bool m_readOnly = false;

    QList<CommitteeSchoolOption> m_schools;
    QString m_schoolId, m_schoolName;
    QStringList m_years;
    QString m_academicYear;
    QStringList m_grades;
    QString m_gradeName;
    QList<QJsonObject> m_sections;
    QString m_sectionId, m_sectionName;
    bool m_singleMode = false;
    QString m_selectedStudentId;
    QList<QJsonObject> m_students;
    QList<ExamResultCardData> m_cards;
    bool m_studentsFailed = false;

    int m_decisionPoints = 10;
    int m_decisionMaxSubjects = 2;
    bool m_decisionEnabled = false;
    bool m_decisionBusy = false;
    int m_cardLoads = 0;

    SeftaStateView *m_state = nullptr;
    QComboBox *m_schoolField = nullptr;
    QComboBox *m_yearField = nullptr;
    QComboBox *m_gradeField = nullptr;
    QComboBox *m_sectionField = nullptr;
    QWidget *m_decisionPanel = nullptr;
    QVBoxLayout *m_decisionLayout = nullptr;
    QWidget *m_hint = nullptr;
    QWidget *m_selectionBlock = nullptr;
    QPushButton *m_allMode = nullptr;
    QPushButton *m_singleModeButton = nullptr;
    SeftaStateView *m_cardsState = nullptr;
    QLabel *m_cardsHeading = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QLabel *m_printNote = nullptr;
    QPushButton *m_printAll = nullptr;
    QCheckBox *m_decisionSwitch = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_previewButton = nullptr;
};
