#pragma once

#include "core/sefta_export.h"
#include "services/results/exam_results.h"

#include <QWidget>

#include <functional>

class QRadioButton;
class QToolButton;

// The on-screen result card of one student: school, name, grade line, the decision summary, the subject lines with
// their marks and final average (a decided subject shows its mark before the decision struck through), and the
// result chips. Its actions: select (single-student mode only), print, and edit the decision (when allowed).
class SEFTA_APP_EXPORT ExamResultVisualCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> select;        // single-student mode only
        std::function<void()> print;
        std::function<void()> editDecision;  // only when the page allows editing this student's decision
    };

    ExamResultVisualCard(const ExamResultCardData &card, bool singleMode, bool selected, Actions actions,
                         QWidget *parent = nullptr);

    const ExamResultCardData &card() const { return m_card; }
    QToolButton *printButton() const { return m_print; }
    QToolButton *editDecisionButton() const { return m_edit; }
    QRadioButton *selectButton() const { return m_select; }

    // The text of one subject's final chip: "<before>→<final>" when decided, else "النتيجة <final>" ("-" when absent).
    static QString finalChipText(const ExamResultSubjectRow &row);

private:
    ExamResultCardData m_card;
    QToolButton *m_print = nullptr;
    QToolButton *m_edit = nullptr;
    QRadioButton *m_select = nullptr;
};
