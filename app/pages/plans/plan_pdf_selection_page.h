#pragma once

#include "core/sefta_export.h"
#include "services/plans/plan_sheets.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The committee's (or monitor's) choice of sent plans for the printable plan sheets: each teacher of the schools
// with its assignments, the plan sent for each or the mark that none was sent; the chosen ones open as one PDF
// (one sheet per plan) in the preview with print and save.
class SEFTA_APP_EXPORT CommitteePlanPdfSelectionPage : public QWidget
{
    Q_OBJECT
public:
    CommitteePlanPdfSelectionPage(CommitteePlanPdfMode mode, QStringList schoolIds, QString requestId, QString title,
                                  QWidget *parent = nullptr);

    QCoro::Task<> reload();
    void toggleAll();
    void setSelected(const QString &key, bool on);
    const QSet<QString> &selection() const { return m_selection; }
    QCoro::Task<> openPreview();

private:
    void draw();
    void sync();

    CommitteePlanPdfMode m_mode;
    QStringList m_schoolIds;
    QString m_requestId, m_title;
    QList<PlanSelectionRow> m_rows;
    QSet<QString> m_selection;
    bool m_loaded = false;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_all = nullptr;
    QPushButton *m_preview = nullptr;
};
