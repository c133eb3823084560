#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The look of the transport pages: blue and green on white cards with round corners.
namespace TransportTheme {
inline constexpr QRgb primary = 0xFF2864D7;
inline constexpr QRgb secondary = 0xFF087C68;
inline constexpr QRgb ink = 0xFF13263E;
inline constexpr QRgb muted = 0xFF5B6B82;
inline constexpr QRgb danger = 0xFFBC4050;
inline constexpr QRgb amber = 0xFFB7791F;
inline constexpr QRgb slate = 0xFF64748B;
inline constexpr QRgb orange = 0xFFEA580C;
inline constexpr QRgb teal = 0xFF0F766E;
inline constexpr QRgb violet = 0xFF7C3AED;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb page = 0xFFF3F6FB;
inline constexpr int cardRadius = 22;
// The maps: the ground where no tile is drawn yet, the coordinate grid drawn without a tile server, the home pin and
// the near-home green.
inline constexpr QRgb mapGround = 0xFFE0E0E0;
inline constexpr QRgb mapGrid = 0xFFB8C2CF;
inline constexpr QRgb mapPin = 0xFFEF6C00;
inline constexpr QRgb near = 0xFF16A34A;
// The light tint of a colour used behind its text (badges, summary tiles).
SEFTA_APP_EXPORT QColor tint(const QColor &color);
// Applies the transport look to a page: background, cards and buttons (filled at least 50 high, outlined 48).
SEFTA_APP_EXPORT void apply(QWidget *page);
// A filled or outlined button of the look.
SEFTA_APP_EXPORT QPushButton *button(const QString &text, QRgb color, bool filled, QWidget *parent = nullptr);
SEFTA_APP_EXPORT QLabel *label(const QString &text, int size, QFont::Weight weight, QRgb color, QWidget *parent = nullptr);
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

// The tiles in their order: 3 columns when the width is at least 700, else 2; 12 between tiles.
class SEFTA_APP_EXPORT TransportDashboardGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TransportDashboardGrid(QList<QWidget *> tiles, QWidget *parent = nullptr);
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(int columns);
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

// A round avatar showing the icon of a role kind (never a photo): "student" (school, blue), "teacher" (green),
// "manager"/"admin" (violet), "investor" (amber), "driver" (bus, orange), "contractor" (badge, teal), else the
// fallback icon in slate grey; with a number in a small filled circle at its lower corner when number > 0.
class SEFTA_APP_EXPORT TransportAvatar : public QWidget
{
    Q_OBJECT
public:
    TransportAvatar(const QString &kind, SeftaIcon fallback, int radius, int number = 0, QWidget *parent = nullptr);
    static SeftaIcon iconOf(const QString &kind, SeftaIcon fallback);
    static QRgb colorOf(const QString &kind);
    int number() const { return m_number; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_kind;
    SeftaIcon m_icon;
    QRgb m_color;
    int m_radius;
    int m_number;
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
