#pragma once

#include "core/sefta_export.h"
#include "services/marks/exam_marks_sheet.h"

#include <QHash>
#include <QWidget>

#include <qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SeftaBusyButton;
class QToolButton;
class SeftaStateView;

// A teacher's exam marks of one subject section: the field choice, one row per student with a mark entry, and the
// save of every change at once (the sheet's edit limit and messages).
class SEFTA_APP_EXPORT TeacherExamBulkMarksPage : public QWidget
{
    Q_OBJECT
public:
    explicit TeacherExamBulkMarksPage(MarksSheetArgs args, QWidget *parent = nullptr);
    TeacherExamBulkMarksPage(MarksSheetArgs args, MarksSheetStore store, QWidget *parent = nullptr);

    ExamMarksSheet &sheet() { return m_sheet; }
    QLineEdit *entryOf(const QString &studentId) const { return m_entries.value(studentId); }
    QComboBox *fieldChoice() const { return m_field; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QToolButton *barSaveButton() const { return m_barSave; }
    // The save a click runs; its outcome is shown in the message bar.
    QCoro::Task<> save();

private:
    void build();
    QCoro::Task<> load();
    void renderRows();

    ExamMarksSheet m_sheet;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_count = nullptr;
    QComboBox *m_field = nullptr;
    SeftaBusyButton *m_save = nullptr;
    QToolButton *m_barSave = nullptr;
    QHash<QString, QLineEdit *> m_entries;
    QList<QWidget *> m_rowWidgets;
};
