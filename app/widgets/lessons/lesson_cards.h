#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The accent of a lesson entry card by its state: done, exam notice, quiz notice, or preparation.
SEFTA_APP_EXPORT QColor lessonEntryAccent(const QJsonObject &entry);

// The teacher's card of one lesson entry: its type, approval state, targets, pages and dates, and the teacher's two
// actions (the "done" mark and deleting), which the page carries out.
class SEFTA_APP_EXPORT LessonPlanCard : public QWidget
{
    Q_OBJECT
public:
    using Toggle = std::function<void(QString entryId, bool completed)>;
    using Remove = std::function<void(QString entryId)>;
    LessonPlanCard(const QJsonObject &row, Toggle toggle, Remove remove, QWidget *parent = nullptr);

    // The chips shown, in order (what the card shows, for tests).
    const QStringList &chips() const { return m_chips; }
    QString badgeText() const { return m_badge; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    QStringList m_chips;
    QString m_badge;
    QPushButton *m_action = nullptr;
    QPushButton *m_delete = nullptr;
};

// A read-only card of one sent preparation with its page range and its send time in Baghdad time.
class SEFTA_APP_EXPORT PreparationHistoryCard : public QWidget
{
    Q_OBJECT
public:
    explicit PreparationHistoryCard(const QJsonObject &row, QWidget *parent = nullptr);
    static QString metadata(const QJsonObject &row);
};

// The attachments of a documentation row: its list of maps when there is one, else its legacy photo, else none.
SEFTA_APP_EXPORT QList<QJsonObject> lessonAttachments(const QJsonObject &row);

// One photo of a documentation card: it loads the photo itself (once), decodes it at 600 pixels wide, and opens the
// viewer, which saves the photo into Downloads.
class SEFTA_APP_EXPORT LessonImageTile : public QWidget
{
    Q_OBJECT
public:
    explicit LessonImageTile(const QJsonObject &attachment, QWidget *parent = nullptr);
    QCoro::Task<> load();
    QCoro::Task<> save();
    bool hasBytes() const { return !m_bytes.isEmpty(); }
    bool failed() const { return m_failed; }
    QPushButton *retryButton() const { return m_retry; }
    void openViewer();

    // The bytes of an attachment's photo: the school-file service for "cloudflare" objects, else the media service's
    // public address.
    static QCoro::Task<QByteArray> fetch(QJsonObject attachment);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showState();
    QJsonObject m_attachment;
    QByteArray m_bytes;
    QImage *m_image = nullptr;
    bool m_loading = false;
    bool m_failed = false;
    bool m_saving = false;
    QLabel *m_picture = nullptr;
    QWidget *m_spinner = nullptr;
    QPushButton *m_retry = nullptr;
};

// A documentation row with photos: header, targets, send time, description and the grid of photo tiles (and a
// button for any attachment that is not a photo). The delete action is given only on the teacher's page.
class SEFTA_APP_EXPORT LessonAttachmentCard : public QWidget
{
    Q_OBJECT
public:
    LessonAttachmentCard(const QJsonObject &row, std::function<void()> onDelete = {}, QWidget *parent = nullptr);
    static QString dateLabel(const QJsonValue &value);
    QList<LessonImageTile *> tiles() const { return m_tiles; }

private:
    QList<LessonImageTile *> m_tiles;
};

// A documentation row whose content is one PDF: opened through a signed link in an outside program.
class SEFTA_APP_EXPORT LessonPdfCard : public QWidget
{
    Q_OBJECT
public:
    LessonPdfCard(const QJsonObject &row, std::function<void()> onDelete = {}, QWidget *parent = nullptr);
    QCoro::Task<> open();
    static QString sendTime(const QJsonObject &row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QJsonObject m_row;
    bool m_opening = false;
    QWidget *m_spinner = nullptr;
};

// Opens an attachment that is not a photo: a signed link of the school-file service, or an address of the media
// service. Any failure shows the given message.
SEFTA_APP_EXPORT QCoro::Task<> lessonOpenAttachment(QWidget *context, QJsonObject attachment, QString failureMessage);

// The student's card of one lesson entry, with its details sheet.
class SEFTA_APP_EXPORT StudentLessonCard : public QWidget
{
    Q_OBJECT
public:
    explicit StudentLessonCard(const QJsonObject &row, QWidget *parent = nullptr);
    void showDetails();
    const QStringList &chips() const { return m_chips; }

    static QString examDateText(const QJsonObject &row);
    static QString sentTime(const QJsonObject &row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QJsonObject m_row;
    QStringList m_chips;
};
