#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

// Loads the student maps a search offers (called once when the dialog opens, and again by the retry button).
using StudentSearchLoader = std::function<QCoro::Task<QList<QJsonObject>>()>;

// The student search: a dialog that loads the caller's student maps once, filters them as the user types (the
// search normalisation and word rule of StudentSearch) and closes with the map of the row the user taps.
class SEFTA_APP_EXPORT StudentSearchDialog : public QWidget
{
    Q_OBJECT
public:
    explicit StudentSearchDialog(StudentSearchLoader load, QWidget *parent = nullptr);

    // 560 x 600 where the window has room; the modal fits it into a smaller window (the list takes what is left).
    QSize sizeHint() const override { return QSize(560, 600); }

    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }
    QLabel *stateText() const { return m_stateText; }
    QPushButton *retryButton() const { return m_retry; }
    bool isLoading() const { return m_loading; }
    // The maps the list shows now, in order.
    const QList<QJsonObject> &shown() const { return m_shown; }

    // Starts the load (the dialog does so itself when it opens).
    void startLoad();

signals:
    void chosen(const QJsonObject &student);
    void closeRequested();

protected:
    // The dialog's white rounded card (the modal lays it over its scrim).
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> loadStudents();
    void refresh();

    StudentSearchLoader m_loader;
    QList<QJsonObject> m_students;
    QList<QJsonObject> m_shown;
    QLineEdit *m_field = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_stateText = nullptr;
    QPushButton *m_retry = nullptr;
    bool m_loading = false;
    bool m_failed = false;
};

// Opens the dialog over the context's navigator; completes with the chosen map, or nothing when it was closed
// without a choice. Both names open the same dialog.
SEFTA_APP_EXPORT QCoro::Task<std::optional<QJsonObject>> showOstrelStudentSearch(QWidget *context, StudentSearchLoader load);
SEFTA_APP_EXPORT QCoro::Task<std::optional<QJsonObject>> showSeftaStudentSearch(QWidget *context, StudentSearchLoader load);
