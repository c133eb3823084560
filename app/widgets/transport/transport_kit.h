#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"
#include "style/sefta_icons.h"
#include "style/sefta_transport_palette.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The transport pages' builders over the kit: their colours are SeftaTransportPalette's roles.
namespace TransportTheme {
// The light tint of a colour used behind its text (badges, summary tiles).
SEFTA_APP_EXPORT QColor tint(const QColor &color);
// Applies the transport look to a page: background, cards and buttons (filled at least 50 high, outlined 48).
SEFTA_APP_EXPORT void apply(QWidget *page);
// A filled or outlined button of the look.
SEFTA_APP_EXPORT QPushButton *button(const QString &text, QRgb color, bool filled, QWidget *parent = nullptr);
SEFTA_APP_EXPORT QLabel *label(const QString &text, int size, QFont::Weight weight, QRgb color, QWidget *parent = nullptr);
// The user's text scale: the program's font against its normal size (1.0 when text is not enlarged).
SEFTA_APP_EXPORT qreal textScale();
} // namespace TransportTheme

// A white card of the look (no shadow, corner radius 22).
class SEFTA_APP_EXPORT TransportCard : public QFrame
{
    Q_OBJECT
public:
    explicit TransportCard(QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }

private:
    QVBoxLayout *m_body;
};

// The icon in a dark 58 x 58 tile beside the caption (small, grey), the title (large, bold) and the subtitle.
class SEFTA_APP_EXPORT TransportIdentityHeader : public TransportCard
{
    Q_OBJECT
public:
    TransportIdentityHeader(const QString &title, const QString &caption, const QString &subtitle, SeftaIcon icon,
                            QWidget *parent = nullptr);
    QString title() const;
    QString subtitle() const;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

// A tile of the dashboard grid: icon, title (at most 2 lines), subtitle (at most 3 lines); a tap runs the action.
class SEFTA_APP_EXPORT TransportDashboardCard : public QFrame
{
    Q_OBJECT
public:
    TransportDashboardCard(const QString &title, const QString &subtitle, SeftaIcon icon, QRgb accent, std::function<void()> onTap,
                           QWidget *parent = nullptr);
    QString title() const { return m_title; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
    std::function<void()> m_onTap;
};

// The tiles in their order: 3 columns when the width is at least 700, else 2; 12 between tiles. Every cell is
// 192 + 120 x the text enlargement high (192 at the normal text size, at most 432), and follows a change of the
// program's font.
class SEFTA_APP_EXPORT TransportDashboardGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TransportDashboardGrid(QList<QWidget *> tiles, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    // The cell height for a text scale (1.0 normal): the enlargement is the scale minus 1, kept within 0 to 2.
    static int cellHeight(qreal textScale);
    int cellHeight() const { return m_cellHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place(int columns);
    void sizeCells();
    int m_cellHeight = 0;
    QList<QWidget *> m_tiles;
    QGridLayout *m_grid;
    int m_columns = 0;
};

// One row of equal tiles: the count (large, bold, in its colour) above the label, on a light tint of the colour.
struct TransportSummaryEntry
{
    QRgb color;
    int count;
    QString label;
};
class SEFTA_APP_EXPORT TransportSummary : public QWidget
{
    Q_OBJECT
public:
    explicit TransportSummary(const QList<TransportSummaryEntry> &entries, QWidget *parent = nullptr);
    // "label: count" of each tile, in order (what the tests read).
    QStringList texts() const { return m_texts; }

private:
    QStringList m_texts;
};

// A small chip: the icon and the text in the colour on a light tint of it.
class SEFTA_APP_EXPORT TransportBadge : public QFrame
{
    Q_OBJECT
public:
    TransportBadge(const QString &text, QRgb color, SeftaIcon icon, QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);

private:
    QLabel *m_text;
};

// The look of a person's avatar by kind: the kind trimmed and in lower case, the first of "student", "teacher",
// "manager", "admin", "investor", "driver", "contractor" it contains deciding the icon and the three colours; a kind
// with none of them takes the fallback icon in slate.
struct SEFTA_APP_EXPORT TransportAvatarStyle
{
    SeftaIcon icon;
    QRgb foreground;
    QRgb background;
    QRgb border;
    static TransportAvatarStyle of(const QString &kind, SeftaIcon fallback);
    bool operator==(const TransportAvatarStyle &) const = default;
};

// A person's round avatar: a circle two radii across in the kind's background colour with a 1.4-pixel border and a
// soft shadow, the kind's icon at 0.95 radius in its middle. It shows no stored photo (the person id changes nothing
// drawn) and lets taps through to what lies beneath it.
class SEFTA_APP_EXPORT TransportLocalPhotoAvatar : public QWidget
{
    Q_OBJECT
public:
    TransportLocalPhotoAvatar(const QString &kind, const QString &personId, SeftaIcon fallback, int radius, QWidget *parent = nullptr);
    const TransportAvatarStyle &style() const { return m_style; }
    const QString &personId() const { return m_personId; }
    int radius() const { return m_radius; }
    // The room kept around the circle for its shadow.
    static constexpr int shadowMargin = 3;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TransportAvatarStyle m_style;
    QString m_personId;
    int m_radius;
};

// The avatar with the row's number on a badge over its lower left edge, 4 pixels beyond it: a 20-pixel circle in the
// kind's foreground colour with a white border and a small shadow, the number in white bold. The full name is kept for
// whoever reads the row, not drawn.
class SEFTA_APP_EXPORT TransportNumberedPhotoAvatar : public QWidget
{
    Q_OBJECT
public:
    TransportNumberedPhotoAvatar(const QString &kind, const QString &personId, const QString &fullName, SeftaIcon fallback, int number,
                                 int radius, QWidget *parent = nullptr);
    TransportLocalPhotoAvatar *avatar() const { return m_avatar; }
    int number() const { return m_number; }
    const QString &fullName() const { return m_fullName; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The badge's circle within the widget.
    QRectF badgeRect() const;

private:
    TransportLocalPhotoAvatar *m_avatar;
    QString m_fullName;
    int m_number;
};

// The manager's way into transport: a blue card (corner radius 24) with the artwork of a bus between two children,
// the title and subtitle in white and a chevron; a tap runs the action. The first time it is shown it rises 14 pixels
// into place and fades in over 650 ms (an ease-out-back curve), and the artwork's bus slides from 3 pixels left of
// its place to 3 right over 1100 ms; with motion reduced, or on the offscreen platform, everything stands at its final
// place at once.
class SEFTA_APP_EXPORT TransportFeatureCard : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal entrance READ entrance WRITE setEntrance)
    Q_PROPERTY(qreal busShift READ busShift WRITE setBusShift)
public:
    TransportFeatureCard(const QString &title, const QString &subtitle, bool artworkActive, std::function<void()> onTap,
                         QWidget *parent = nullptr);
    void tap();
    // The entrance's progress on its curve (0 at the start, 1 in place; it overshoots 1 on the way) and the bus's
    // horizontal offset in pixels.
    qreal entrance() const { return m_entrance; }
    void setEntrance(qreal value);
    qreal busShift() const { return m_busShift; }
    void setBusShift(qreal value);
    // The card's vertical offset and opacity for an entrance progress.
    static qreal offsetAt(qreal progress) { return 14.0 * (1.0 - progress); }
    static qreal opacityAt(qreal progress) { return std::clamp(progress, 0.0, 1.0); }
    // Whether the entrance has started (it runs once).
    bool entranceStarted() const { return m_started; }
    // Whether widgets animate here: not on the offscreen platform, not while the system asks for reduced motion.
    static bool motionAllowed();
    bool artworkActive() const { return m_active; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void paintArtwork(QPainter &p, const QRectF &tile) const;
    QRectF textArea(int width) const;
    QString m_title;
    QString m_subtitle;
    bool m_active;
    std::function<void()> m_onTap;
    qreal m_entrance = 1.0;
    qreal m_busShift = 3.0;
    bool m_started = false;
};

// A card: avatar, title, subtitle (only when not empty), trailing element; below, the badges in a wrapping row, then
// the footer under a divider; a tap runs the action.
class SEFTA_APP_EXPORT TransportStudentCard : public TransportCard
{
    Q_OBJECT
public:
    TransportStudentCard(const QString &title, const QString &subtitle, QWidget *avatar, QWidget *trailing,
                         const QList<QWidget *> &badges, QWidget *footer, std::function<void()> onTap, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
};

// A centred line of text for empty and failed lists.
SEFTA_APP_EXPORT QLabel *transportNote(const QString &text, QWidget *parent = nullptr);

// A list's state view (loading, empty, failed) added to `column`, around the column its cards go in (10 px apart,
// handed back through `rows`); it starts out loading.
SEFTA_APP_EXPORT SeftaStateView *transportStateList(QVBoxLayout *column, QVBoxLayout **rows);

// The sign-out of the transport homes: the confirmation, the session's end, then the saved login of this username
// (the driver's or the contractor's list) is dropped; that removal never fails the sign-out.
enum class TransportSavedLogins { Driver, Contractor };
SEFTA_APP_EXPORT QCoro::Task<> transportSignOut(QWidget *page, std::function<QCoro::Task<>()> signOut, QString username,
                                                TransportSavedLogins list);

// A new account's username and password, shown once as selectable text in a dialog on the page.
SEFTA_APP_EXPORT void transportShowCredentials(QWidget *page, const QString &title, const QString &objectName, const QString &username,
                                               const QString &password);

// The rows a transport list page shows and how their last load went. One load: the list is marked loading and
// redrawn, the rows are awaited, and the list is redrawn with them or with the failure's text (the earlier rows
// stay). Nothing is touched when the page closed meanwhile.
struct SEFTA_APP_EXPORT TransportRowsLoad
{
    static inline const QString loadingText = QStringLiteral("جاري التحميل...");

    TransportRows rows;
    bool loaded = false;
    std::optional<QString> error;

    // Answers whether the rows arrived (false too when the page has closed). The fetch is the running request.
    QCoro::Task<bool> run(QPointer<QObject> page, QCoro::Task<TransportRows> fetch, std::function<void()> redraw);
    // Replaces the page's list content with a new empty column in `host` (at `index`; -1: at the end) and answers it.
    static QVBoxLayout *freshColumn(QVBoxLayout *host, QWidget *&content, int spacing = 10, int index = -1);
    // While loading: the loading note. After a failure: `failureText` and the error's text as a note, or, with a
    // retry, a button labelled `failureText` that runs it. Answers the text shown (none: the rows are to be shown).
    std::optional<QString> showState(QVBoxLayout *column, QWidget *content, const QString &failureText,
                                     std::function<void()> retry = {}) const;
};
