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

// The complete profile of one student for managers and monitors: identity and class, then one expandable card per
// subject of the student's grade (lesson attendance and preparation counts, the mark summary with level, the newest
// behaviour notes), and the whole of it as a PDF. It only reads.
class SEFTA_APP_EXPORT ManagerStudentDetailsPage : public QWidget
{
    Q_OBJECT
public:
    ManagerStudentDetailsPage(QString studentId, QString studentName, QWidget *parent = nullptr);

    const QString &studentId() const { return _studentId; }
    // The last finished load (none while the first runs or after a failure).
    const std::optional<CompleteStudentProfile> &profile() const { return _profile; }
    QString errorText() const { return _error; }
    bool isLoading() const { return _loading; }

    QCoro::Task<> _loadCompleteProfile();
    QCoro::Task<> _exportPdf();

signals:
    void loaded();

private:
    void showProfile();
    void showState(const QString &text);

    QString _studentId;
    QString _studentName;
    std::optional<CompleteStudentProfile> _profile;
    QString _error;
    bool _loading = false;
    quint64 _generation = 0;
    SeftaAppBar *_bar = nullptr;
    QScrollArea *_scroll = nullptr;
};
