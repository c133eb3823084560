#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class LessonFeedPager;
struct SeftaPageFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The lesson feed of a page: a subject filter bar over the rows, ten at a time, newest first, with a button that
// loads older rows, and the empty and error states. The page gives the base filters and a builder of one row's view;
// the feed knows nothing of how a row looks. It lays itself into the page's scrolling column.
class SEFTA_APP_EXPORT LessonFeedView : public QWidget
{
    Q_OBJECT
public:
    using ItemBuilder = std::function<QWidget *(const QJsonObject &row)>;

    struct Settings {
        QJsonObject equals;
        QStringList orFilters;
        QStringList collectionPaths;
        int reloadToken = 0;
    };

    LessonFeedView(Settings settings, QStringList subjectNames, ItemBuilder itemBuilder, QWidget *parent = nullptr);
    ~LessonFeedView() override;

    // New settings from the page: other filters or collections clear the subject choice and start over; a new
    // reload token alone starts over keeping it.
    void setSettings(Settings settings);
    void setSubjectNames(QStringList names) { m_subjectNames = std::move(names); }
    void setItemBuilder(ItemBuilder builder) { m_builder = std::move(builder); }

    // Starts the feed over (refresh); completes when its first page has been read.
    QCoro::Task<> reset();
    // Reads the next page (the button that loads older rows).
    QCoro::Task<> load();
    // The subject dialog, then a fresh start with the chosen subjects.
    QCoro::Task<> chooseSubjects();
    // The subjects the dialog offers: the page's and those of loaded rows, without blanks or duplicates, sorted.
    QStringList offeredSubjects() const;

    const QList<QJsonObject> &rows() const { return m_rows; }
    QStringList selectedSubjects() const;
    void setSelectedSubjects(const QStringList &subjects);   // then starts over
    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QPushButton *moreButton() const { return m_more; }
    QPushButton *filterButton() const { return m_filter; }
    QPushButton *refreshButton() const { return m_refresh; }
    // The number of starts over so far.
    int generation() const { return m_generation; }

private:
    void startOver();
    void render();
    void appendRows(const QList<QJsonObject> &rows);

    Settings m_settings;
    QStringList m_subjectNames;
    ItemBuilder m_builder;
    QList<QJsonObject> m_rows;
    QSet<QString> m_selected;
    bool m_loading = false;
    QString m_error;
    int m_generation = 0;
    std::shared_ptr<LessonFeedPager> m_pager;

    QPushButton *m_filter = nullptr;
    QPushButton *m_refresh = nullptr;
    QVBoxLayout *m_items = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_spinner = nullptr;
    QPushButton *m_more = nullptr;
};

// The column of a lesson page in its frame: at most 760 px wide in the middle, 16/12 px margins, 12 px spacing.
SEFTA_APP_EXPORT QVBoxLayout *lessonPageColumn(const SeftaPageFrame &frame, QWidget *page);

// The thin busy line of the lesson pages: a progress bar without end, 4 px high.
class SEFTA_APP_EXPORT LessonLoadingBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit LessonLoadingBar(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {40, 4}; }
    QSize minimumSizeHint() const override { return {0, 4}; }
};
