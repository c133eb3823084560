#pragma once

#include "core/sefta_export.h"
#include "services/marks/paper_quiz_sheet.h"

#include <QHash>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaBusyButton;
class SeftaStateView;

// The paper sheet (PaperSectionMarksPage) and the quiz sheet (QuizSectionMarksPage) of one subject section, one page
// with two kinds: the current paper or quiz with its number, date, full mark (and a paper's description), one card
// per student with a status and a score, the save, and the history of the stored ones for correction or deletion.
class SEFTA_APP_EXPORT PaperQuizMarksPage : public QWidget
{
    Q_OBJECT
public:
    PaperQuizMarksPage(PaperQuizSheet::Kind kind, MarksSheetArgs args, QWidget *parent = nullptr);
    PaperQuizMarksPage(PaperQuizSheet::Kind kind, MarksSheetArgs args, MarksSheetStore store, QWidget *parent = nullptr);

    PaperQuizSheet &sheet() { return m_sheet; }
    QLineEdit *scoreOf(const QString &studentId) const { return m_scores.value(studentId); }
    QLineEdit *fullMarkField() const { return m_fullMark; }
    QLineEdit *descriptionField() const { return m_description; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> save();
    QCoro::Task<> deleteCurrent();
    // A stored paper or quiz shown for correction (what its history card does).
    void openStored(const PaperQuizSheet::Summary &summary);

private:
    void build();
    QCoro::Task<> load();
    void render();
    void renderHeader();
    void renderStudents();
    void renderHistory();
    QWidget *studentCard(int place, const QJsonObject &student);

    PaperQuizSheet m_sheet;
    PaperQuizSheet::Texts m_texts;
    SeftaStateView *m_state = nullptr;
    QLabel *m_numberBadge = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_dateLine = nullptr;
    QWidget *m_savedButtons = nullptr;
    QLineEdit *m_description = nullptr;
    QLineEdit *m_fullMark = nullptr;
    QLabel *m_fullMarkHint = nullptr;
    QLabel *m_studentCount = nullptr;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_students = nullptr;
    QVBoxLayout *m_history = nullptr;
    QWidget *m_historyBox = nullptr;
    SeftaBusyButton *m_save = nullptr;
    QHash<QString, QLineEdit *> m_scores;
    QHash<QString, QLabel *> m_outOf;
    QHash<QString, QToolButton *> m_statusButtons;
    QList<QWidget *> m_studentCards;
    QList<QWidget *> m_historyCards;
};
