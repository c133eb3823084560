#pragma once

#include "pages/student_reports/student_profile_data.h"
#include "core/sefta_export.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SeftaAppBar;
class SeftaStateView;

// The complete profile of one student for managers and monitors: identity and class, then one expandable card per
// subject of the student's grade (lesson attendance and preparation counts, the mark summary with level, the newest
// behaviour notes), and the whole of it as a PDF. It only reads.
class SEFTA_APP_EXPORT ManagerStudentDetailsPage : public QWidget
{
    Q_OBJECT
public:
    ManagerStudentDetailsPage(QString studentId, QString studentName, QWidget *parent = nullptr);

    const QString &studentId() const { return m_studentId; }
    // The last finished load (none while the first runs or after a failure).
    const std::optional<CompleteStudentProfile> &profile() const { return m_profile; }
    QString errorText() const { return m_error; }
    SeftaStateView *stateView() const { return m_state; }
    bool isLoading() const { return m_loading; }

    QCoro::Task<> loadCompleteProfile();
    QCoro::Task<> exportPdf();

signals:
    void loaded();

private:
    void showProfile();

    QString m_studentId;
    QString m_studentName;
    std::optional<CompleteStudentProfile> m_profile;
    QString m_error;
    bool m_loading = false;
    quint64 m_generation = 0;
    SeftaAppBar *m_bar = nullptr;
    QScrollArea *m_scroll = nullptr;
    SeftaStateView *m_state = nullptr;
};
