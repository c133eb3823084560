#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "services/teacher_workspace/lesson_sheet.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SeftaStaleNotice;
class SeftaStateView;

// The teacher's attendance sheet of one lesson (see LessonSheet): the date, the report button, the five counts, the
// save and bulk buttons, the search and one card per student with the preparation buttons and the three statuses.
// A day whose records could not be read shows the error with a retry, and saving stays off until a load succeeds.
class SEFTA_APP_EXPORT SectionAttendancePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الحضور والنشاط اليومي");
    static inline const QString noStudents = QStringLiteral("لا يوجد طلاب");
    static inline const QString rosterErrorPrefix = QStringLiteral("حدث خطأ:\n");

    // Where the roster comes from: by default the live students of the roster section.
    using RosterSource = std::function<LiveStream<QList<SeftaDoc>>(QString)>;

    explicit SectionAttendancePage(LessonSheetArgs args, QWidget *parent = nullptr);
    SectionAttendancePage(LessonSheetArgs args, LessonSheetStore store, RosterSource roster, QWidget *parent = nullptr);

    LessonSheet &sheet() { return m_sheet; }
    QList<SeftaDoc> roster() const { return m_roster; }
    bool isReady() const { return m_ready; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *dateButton() const { return m_dateButton; }
    QPushButton *pdfButton() const { return m_pdfButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *allPresentButton() const { return m_allPresent; }
    QPushButton *allPreparedButton() const { return m_allPrepared; }
    QPushButton *allNotPreparedButton() const { return m_allNotPrepared; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *loadErrorLabel() const { return m_loadError; }
    QPushButton *reloadButton() const { return m_reload; }
    QList<QWidget *> studentCards() const { return m_cards; }
    SeftaStaleNotice *staleNotice() const { return m_stale; }

    // What the buttons do.
    QCoro::Task<> save();
    QCoro::Task<> reloadDay();
    QCoro::Task<> chooseDate(const QDate &date);
    QCoro::Task<> exportDaily();
    QCoro::Task<> exportAllDays();
    void setStatus(const QString &studentId, const QString &status);
    void setPrepared(const QString &studentId, bool value);
    void setAllPresent();
    void setAllPrepared(bool value);

    // Shows a roster (what the live stream delivers).
    void showRoster(const QList<SeftaDoc> &students);

private:
    void refresh();
    void rebuildCards();
    QCoro::Task<> pickDate();
    QCoro::Task<> showPdfOptions();
    QWidget *studentCard(const SeftaDoc &student, int place);

    LessonSheet m_sheet;
    RosterSource m_rosterSource;
    QList<SeftaDoc> m_roster;
    bool m_rosterArrived = false;
    bool m_ready = false;
    bool m_exporting = false;
    QString m_searchText;
    StreamSubscription m_rosterSub;
    SeftaStateView *m_state = nullptr;
    QPushButton *m_dateButton = nullptr;
    QPushButton *m_pdfButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_allPresent = nullptr;
    QPushButton *m_allPrepared = nullptr;
    QPushButton *m_allNotPrepared = nullptr;
    QLineEdit *m_search = nullptr;
    QProgressBar *m_busy = nullptr;
    QLabel *m_loadError = nullptr;
    QPushButton *m_reload = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    QWidget *m_loadErrorBox = nullptr;
    QList<QLabel *> m_countLabels;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QList<QWidget *> m_cards;
};
