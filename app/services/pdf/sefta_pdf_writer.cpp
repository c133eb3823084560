#include "services/pdf/sefta_pdf_writer.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_fonts.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// One bundled font, opened once for the whole program: the bytes, HarfBuzz's face over them and Cairo's face over
// FreeType's. Cairo locks the FreeType face itself while it reads outlines; HarfBuzz faces are immutable.
struct BundledFont
{
    QByteArray bytes;
    hb_face_t *hb = nullptr;
    cairo_font_face_t *cairo = nullptr;
};

struct BundledFonts
{
    BundledFont arabic[2];   // regular, bold
    BundledFont latin[2];
};

QMutex &fontsMutex()
{
    static QMutex mutex;
    return mutex;
}

FT_Library freetype()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            throw SeftaError::state(QStringLiteral("تعذر تهيئة مكتبة الخطوط"));
        return l;
    }();
    return library;
}

void openFont(BundledFont &font, const QString &asset)
{
    font.bytes = SeftaPdfFonts::assetBytes(asset);
    const auto *data = reinterpret_cast<const FT_Byte *>(font.bytes.constData());
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(freetype(), data, FT_Long(font.bytes.size()), 0, &face) != 0)
        throw SeftaError::state(QStringLiteral("تعذر تحميل الخط المرفق بالبرنامج: %1").arg(asset));
    hb_blob_t *blob = hb_blob_create(font.bytes.constData(), unsigned(font.bytes.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    font.hb = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_face_make_immutable(font.hb);
    font.cairo = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    static const cairo_user_data_key_t key{};
    cairo_font_face_set_user_data(font.cairo, &key, face, [](void *f) { FT_Done_Face(static_cast<FT_Face>(f)); });
}

const BundledFonts &bundledFonts()
{
    QMutexLocker lock(&fontsMutex());
    static BundledFonts *fonts = nullptr;
    if (!fonts) {
        auto *opened = new BundledFonts;
        openFont(opened->arabic[0], SeftaPdfFonts::regularAsset);
        openFont(opened->arabic[1], SeftaPdfFonts::boldAsset);
        openFont(opened->latin[0], SeftaPdfFonts::latinRegularAsset);
        openFont(opened->latin[1], SeftaPdfFonts::latinBoldAsset);
        fonts = opened;   // kept for the program's life: Cairo's caches hold its faces
    }
    return *fonts;
}

cairo_status_t appendTo(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<QByteArray *>(closure)->append(reinterpret_cast<const char *>(data), qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

// Where the text waiting to be drawn lies on the page (in points): its boxes, filed by the bands of height they cross,
// so that a shape is checked against the few boxes near it.
class TextArea
{
public:
    void add(const QRectF &box)
    {
        m_all = m_all.isNull() ? box : m_all.united(box);
        for (size_t b = band(box.top()), last = band(box.bottom()); b <= last; ++b) {
            if (b >= m_bands.size())
                m_bands.resize(b + 1);
            m_bands[b].push_back(box);
        }
    }

    bool touches(const QRectF &box) const
    {
        if (m_all.isNull() || !m_all.intersects(box))
            return false;
        for (size_t b = band(box.top()), last = std::min(band(box.bottom()), m_bands.size() - 1); b <= last; ++b)
            for (const QRectF &r : m_bands[b])
                if (r.intersects(box))
                    return true;
        return false;
    }

    void clear()
    {
        for (std::vector<QRectF> &b : m_bands)
            b.clear();
        m_all = QRectF();
    }

private:
    // Bands of 24 points; what lies above the page or far below it shares the first or the last band.
    static size_t band(double y) { return size_t(std::clamp(y / 24.0, 0.0, 4095.0)); }

    std::vector<std::vector<QRectF>> m_bands;
    QRectF m_all;
};

bool ignorable(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xFEFF || c == 0x061C || c == 0x00AD;
}

} // namespace

// ------------------------------------------------------------------------------------------------------------------

class SeftaPdfWriter::Engine : public QPaintEngine
{
public:
    explicit Engine(SeftaPdfWriter &device)
        : QPaintEngine(PaintEngineFeatures(AllFeatures) & ~PaintEngineFeatures(PorterDuff | PerspectiveTransform |
                                                                             ObjectBoundingModeGradients |
                                                                             ConicalGradientFill | BlendModes |
                                                                             RasterOpModes)),
          m_device(device)
    {
    }

    ~Engine() override
    {
        // The file first: it holds snapshots of the pictures, which Cairo would copy out if a picture went first.
        if (m_cr)
            cairo_destroy(m_cr);
        if (m_surface)
            cairo_surface_destroy(m_surface);
        for (cairo_surface_t *s : std::as_const(m_images))
            cairo_surface_destroy(s);
        for (hb_font_t *font : std::as_const(m_hbFonts))
            hb_font_destroy(font);
        if (m_buffer)
            hb_buffer_destroy(m_buffer);
    }

    Type type() const override { return QPaintEngine::User; }

    bool begin(QPaintDevice *) override
    {
        if (m_surface)
            return !m_finished;   // painted again after an end: the next painter goes on with the same file
        m_surface = cairo_pdf_surface_create_for_stream(appendTo, &m_bytes, m_device.m_page.width(),
                                                        m_device.m_page.height());
        cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR, "Sefta");
        m_cr = cairo_create(m_surface);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(m_cr, options);
        cairo_font_options_destroy(options);
        return cairo_status(m_cr) == CAIRO_STATUS_SUCCESS;
    }

    bool end() override
    {
        flush();
        drawTexts();
        return true;
    }

    void newPage()
    {
        flush();
        drawTexts();
        if (m_cr)
            cairo_show_page(m_cr);
    }

    QByteArray finish()
    {
        if (!m_surface)
            begin(nullptr);
        flush();
        drawTexts();
        if (!m_finished) {
            const cairo_status_t drawing = cairo_status(m_cr);
            cairo_destroy(m_cr);
            m_cr = nullptr;
            cairo_surface_finish(m_surface);
            m_finished = true;
            if (drawing != CAIRO_STATUS_SUCCESS || cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
                m_failed = true;
        }
        if (m_failed)
            throw SeftaError::state(QStringLiteral("تعذر إنشاء ملف PDF"));
        return m_bytes;
    }

    void updateState(const QPaintEngineState &state) override
    {
        flush();
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyBrush)
            m_brush = state.brush();
        if (dirty & DirtyBrushOrigin)
            m_brushOrigin = state.brushOrigin();
        if (dirty & DirtyOpacity)
            m_opacity = state.opacity();
        if (dirty & DirtyTransform) {
            setTransform(state.transform());
            if (!m_plain)
                drawTexts();
        }
        // Text waiting to be drawn was clipped as it was when it came.
        if (dirty & (DirtyClipEnabled | DirtyClipPath | DirtyClipRegion))
            drawTexts();
        if (dirty & DirtyClipEnabled && !state.isClipEnabled())
            cairo_reset_clip(m_cr);
        if (dirty & (DirtyClipPath | DirtyClipRegion)) {
            QPainterPath clip;
            if (dirty & DirtyClipPath)
                clip = state.clipPath();
            else
                clip.addRegion(state.clipRegion());
            switch (state.clipOperation()) {
            case Qt::NoClip:
                cairo_reset_clip(m_cr);
                break;
            case Qt::ReplaceClip:
                cairo_reset_clip(m_cr);
                applyClip(clip);
                break;
            case Qt::IntersectClip:
                applyClip(clip);
                break;
            }
        }
    }

    void drawPath(const QPainterPath &path) override
    {
        flush();
        before(path.controlPointRect(), true);
        useSpace();
        addPath(path);
        cairo_set_fill_rule(m_cr, path.fillRule() == Qt::WindingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        fillAndStroke(true);
    }

    void drawRects(const QRectF *rects, int count) override
    {
        flush();
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        for (int i = 0; i < count; ++i) {
            const QRectF &r = rects[i];
            before(r, true);
            useSpace();
            cairo_new_path(m_cr);
            if (m_plain) {
                cairo_rectangle(m_cr, r.x() * m_scale + m_offset.x(), r.y() * m_scale + m_offset.y(),
                                r.width() * m_scale, r.height() * m_scale);
            } else {
                cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
            }
            fillAndStroke(true);
        }
    }

    void drawRects(const QRect *rects, int count) override
    {
        std::vector<QRectF> f(rects, rects + count);
        drawRects(f.data(), count);
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        if (count <= 0)
            return;
        flush();
        double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
        for (int i = 1; i < count; ++i) {
            left = std::min(left, points[i].x());
            right = std::max(right, points[i].x());
            top = std::min(top, points[i].y());
            bottom = std::max(bottom, points[i].y());
        }
        before(QRectF(QPointF(left, top), QPointF(right, bottom)), true);
        useSpace();
        cairo_new_path(m_cr);
        moveTo(points[0].x(), points[0].y());
        for (int i = 1; i < count; ++i)
            lineTo(points[i].x(), points[i].y());
        if (mode != PolylineMode)
            cairo_close_path(m_cr);
        cairo_set_fill_rule(m_cr, mode == OddEvenMode ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        fillAndStroke(mode != PolylineMode);
    }

    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        std::vector<QPointF> f(points, points + count);
        drawPolygon(f.data(), count, mode);
    }

    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF &r, const QImage &image, const QRectF &sr, Qt::ImageConversionFlags) override
    {
        if (image.isNull() || r.isEmpty() || sr.isEmpty())
            return;
        flush();
        before(r, false);
        cairo_surface_t *surface = imageSurface(image);
        setMatrix();
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(m_cr);
        cairo_translate(m_cr, r.x(), r.y());
        cairo_scale(m_cr, r.width() / sr.width(), r.height() / sr.height());
        cairo_translate(m_cr, -sr.x(), -sr.y());
        cairo_set_source_surface(m_cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
        if (m_opacity < 1.0)
            cairo_paint_with_alpha(m_cr, m_opacity);
        else
            cairo_paint(m_cr);
        cairo_restore(m_cr);
    }

    void drawTiledPixmap(const QRectF &r, const QPixmap &pixmap, const QPointF &s) override
    {
        if (pixmap.isNull() || r.isEmpty())
            return;
        flush();
        before(r, false);
        cairo_surface_t *surface = imageSurface(pixmap.toImage());
        setMatrix();
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
        cairo_set_source_surface(m_cr, surface, r.x() - s.x(), r.y() - s.y());
        cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_REPEAT);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override;

private:
    // What one run is drawn as: pieces of glyphs with the text of their clusters, each piece in one font matrix
    // (the run's, or for a letter on an invisible blank, the run's widened to the letter's share).
    struct Piece
    {
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        QByteArray utf8;
        double widen = 1;
    };
    using Shaped = std::vector<Piece>;

    // The painter's transformation followed by device units to points.
    void setTransform(const QTransform &transform)
    {
        const double s = 72.0 / m_device.m_resolution;
        m_matrix = {transform.m11() * s, transform.m12() * s, transform.m21() * s,
                    transform.m22() * s, transform.dx() * s,  transform.dy() * s};
        m_plain = m_matrix.xy == 0 && m_matrix.yx == 0 && m_matrix.xx == m_matrix.yy && m_matrix.xx > 0;
        m_scale = m_matrix.xx;
        m_offset = QPointF(m_matrix.x0, m_matrix.y0);
    }

    // Cairo's transformation set to the painter's.
    void setMatrix() { cairo_set_matrix(m_cr, &m_matrix); }

    // The space shapes and text are given in. When the painter only scales evenly and moves (every page the program
    // writes), they are placed in points here and Cairo draws untransformed: the file then carries no transformation
    // around each stroke and the text's fonts stay the same from one draw to the next. Otherwise Cairo is given the
    // transformation.
    void useSpace()
    {
        if (m_plain) {
            cairo_matrix_t identity;
            cairo_matrix_init_identity(&identity);
            cairo_set_matrix(m_cr, &identity);
        } else {
            setMatrix();
        }
    }

    QPointF toSpace(double x, double y) const
    {
        return m_plain ? QPointF(x * m_scale + m_offset.x(), y * m_scale + m_offset.y()) : QPointF(x, y);
    }

    void moveTo(double x, double y)
    {
        const QPointF p = toSpace(x, y);
        cairo_move_to(m_cr, p.x(), p.y());
    }

    void lineTo(double x, double y)
    {
        const QPointF p = toSpace(x, y);
        cairo_line_to(m_cr, p.x(), p.y());
    }

    void addPath(const QPainterPath &path)
    {
        cairo_new_path(m_cr);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                moveTo(e.x, e.y);
                break;
            case QPainterPath::LineToElement:
                lineTo(e.x, e.y);
                break;
            case QPainterPath::CurveToElement: {
                const QPointF c1 = toSpace(e.x, e.y);
                const QPainterPath::Element e2 = path.elementAt(i + 1);
                const QPainterPath::Element e3 = path.elementAt(i + 2);
                const QPointF c2 = toSpace(e2.x, e2.y);
                const QPointF end = toSpace(e3.x, e3.y);
                cairo_curve_to(m_cr, c1.x(), c1.y(), c2.x(), c2.y(), end.x(), end.y());
                i += 2;
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
    }

    void applyClip(const QPainterPath &clip)
    {
        useSpace();
        addPath(clip);
        cairo_set_fill_rule(m_cr, clip.fillRule() == Qt::WindingFill ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(m_cr);
    }

    void setColor(const QColor &c)
    {
        cairo_set_source_rgba(m_cr, c.redF(), c.greenF(), c.blueF(), c.alphaF() * m_opacity);
    }

    // The brush's colour: a solid brush as it is; a gradient by its first stop (the program paints neither in PDFs).
    QColor brushColor() const
    {
        if (const QGradient *g = m_brush.gradient(); g && !g->stops().isEmpty())
            return g->stops().first().second;
        return m_brush.color();
    }

    void fillAndStroke(bool fill)
    {
        const bool filled = fill && m_brush.style() != Qt::NoBrush;
        const bool stroked = stroking();
        if (filled) {
            setColor(brushColor());
            if (stroked)
                cairo_fill_preserve(m_cr);
            else
                cairo_fill(m_cr);
        }
        if (stroked) {
            setPen();
            cairo_stroke(m_cr);
        }
        cairo_new_path(m_cr);
    }

    bool stroking() const { return m_pen.style() != Qt::NoPen && m_pen.brush().style() != Qt::NoBrush; }

    // The pen's width in the space shapes are drawn in (useSpace()).
    double penWidth() const
    {
        const double given = m_pen.widthF();
        if (given <= 0 || m_pen.isCosmetic()) {
            // A cosmetic pen is as wide in device units whatever the transformation: stroke it in device space.
            const double device = (given <= 0 ? 1.0 : given) * 72.0 / m_device.m_resolution;
            if (m_plain)
                return device;
            cairo_matrix_t inverse = m_matrix;
            cairo_matrix_invert(&inverse);
            double dx = device, dy = 0;
            cairo_matrix_transform_distance(&inverse, &dx, &dy);
            return std::hypot(dx, dy);
        }
        return given * (m_plain ? m_scale : 1.0);
    }

    // Text waiting to be drawn (see drawTexts()) goes first when the shape or picture about to be drawn, `area` in the
    // painter's coordinates, might touch it.
    void before(const QRectF &area, bool stroked)
    {
        if (m_waiting == 0)
            return;
        if (!m_plain) {
            drawTexts();
            return;
        }
        const double reach = stroked && stroking() ? penWidth() * std::max(1.0, m_pen.miterLimit()) : 0;
        const QPointF a = toSpace(area.left(), area.top());
        const QPointF b = toSpace(area.right(), area.bottom());
        const QRectF box = QRectF(a, b).normalized().adjusted(-reach, -reach, reach, reach);
        if (m_textArea.touches(box))
            drawTexts();
    }

    void setPen()
    {
        const QColor c = m_pen.brush().gradient() ? m_pen.brush().gradient()->stops().value(0).second : m_pen.color();
        setColor(c);
        const double width = penWidth();
        cairo_set_line_width(m_cr, width);
        switch (m_pen.capStyle()) {
        case Qt::FlatCap:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            break;
        case Qt::RoundCap:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
            break;
        default:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
            break;
        }
        switch (m_pen.joinStyle()) {
        case Qt::RoundJoin:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
            break;
        case Qt::BevelJoin:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL);
            break;
        default:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(m_cr, std::max(1.0, m_pen.miterLimit()));
            break;
        }
        if (m_pen.style() != Qt::SolidLine) {
            const QList<qreal> pattern = m_pen.dashPattern();
            std::vector<double> dashes;
            const double unit = std::max(width, 1e-3);
            for (qreal d : pattern)
                dashes.push_back(d * unit);
            cairo_set_dash(m_cr, dashes.data(), int(dashes.size()), m_pen.dashOffset() * unit);
        } else {
            cairo_set_dash(m_cr, nullptr, 0, 0);
        }
    }

    // One Cairo picture per QImage, so that a picture painted on every page (a background) is written once.
    cairo_surface_t *imageSurface(const QImage &image)
    {
        const qint64 key = image.cacheKey();
        if (cairo_surface_t *s = m_images.value(key))
            return s;
        const bool alpha = image.hasAlphaChannel();
        const QImage converted =
            image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        // The same picture comes again with every document (a school's background, decoded anew each time): the last
        // few stay ready on this thread, JPEG and all. A picture Cairo has used is also expensive to let go of while
        // its file is written (Cairo copies it out), which the cache avoids too.
        const size_t hash = qHashBits(converted.constBits(), size_t(converted.sizeInBytes()));
        struct Cached
        {
            size_t hash;
            QSize size;
            bool alpha;
            cairo_surface_t *surface;
        };
        struct Recent
        {
            std::vector<Cached> items;
            ~Recent()
            {
                for (const Cached &c : items)
                    cairo_surface_destroy(c.surface);
            }
        };
        thread_local Recent pictures;
        std::vector<Cached> &recent = pictures.items;
        for (auto it = recent.begin(); it != recent.end(); ++it) {
            if (it->hash == hash && it->size == converted.size() && it->alpha == alpha) {
                cairo_surface_t *s = cairo_surface_reference(it->surface);
                std::rotate(recent.begin(), it, it + 1);
                m_images.insert(key, s);
                return s;
            }
        }
        cairo_surface_t *s = newImageSurface(converted, alpha);
        recent.insert(recent.begin(), Cached{hash, converted.size(), alpha, cairo_surface_reference(s)});
        if (recent.size() > 2) {
            cairo_surface_destroy(recent.back().surface);
            recent.pop_back();
        }
        m_images.insert(key, s);
        return s;
    }

    static cairo_surface_t *newImageSurface(const QImage &picture, bool alpha)
    {
        // Cairo reads the picture in place (the layout of Cairo's native-endian 32-bit formats) and never writes to
        // it, so the picture is shared, not copied; it is kept with the surface.
        auto *converted = new QImage(picture);
        cairo_surface_t *s = cairo_image_surface_create_for_data(const_cast<uchar *>(converted->constBits()),
                                                                 alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                                 converted->width(), converted->height(),
                                                                 int(converted->bytesPerLine()));
        static const cairo_user_data_key_t pixels{};
        cairo_surface_set_user_data(s, &pixels, converted, [](void *data) { delete static_cast<QImage *>(data); });
        if (!alpha) {
            // An opaque picture goes into the file as JPEG at the quality Qt's own writer used: as small and as quick
            // to write as before (a page-sized background compressed losslessly takes ten times as long).
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(94);
            if (writer.write(*converted) && !jpeg.isEmpty()) {
                auto *copy = new QByteArray(jpeg);
                cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG,
                                            reinterpret_cast<const unsigned char *>(copy->constData()),
                                            static_cast<unsigned long>(copy->size()),
                                            [](void *data) { delete static_cast<QByteArray *>(data); }, copy);
            }
        }
        return s;
    }

    hb_font_t *hbFont(const BundledFont &font, double pixelSize)
    {
        const qint64 scale = qRound64(pixelSize * 64);
        const QPair<const void *, qint64> key(&font, scale);
        if (hb_font_t *f = m_hbFonts.value(key))
            return f;
        hb_font_t *f = hb_font_create(font.hb);
        hb_font_set_scale(f, int(scale), int(scale));
        hb_font_make_immutable(f);
        m_hbFonts.insert(key, f);
        return f;
    }

    // A text shaped in one font, at one size, in one direction. Tables repeat the same words and numbers row after row
    // (Qt hands a line's words and its digits over as separate runs), so each is shaped once per document.
    struct ShapedText
    {
        const BundledFont *font = nullptr;   // the bundled font of the weight that has all its characters
        std::vector<hb_glyph_info_t> info;
        std::vector<hb_glyph_position_t> pos;
        double natural = 0;    // the advance of the whole text
        int points = 0;        // letters and digits, where a justified line gets room
        bool lastIsPoint = false;
        std::optional<Shaped> unjustified;   // what it is drawn as where no room is added, from the origin
        QRectF unjustifiedInk;               // and where its ink lies, from the origin
    };

    // Glyphs waiting to be drawn in one font, size and colour (see drawTexts()).
    struct WaitingText
    {
        cairo_font_face_t *face = nullptr;
        double width = 0;    // the font matrix
        double height = 0;
        QColor color;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        QByteArray utf8;
    };

    struct ShapeKey
    {
        const BundledFont *font;   // the Arabic font of the weight
        qint64 scale;
        bool rtl;
        QString text;
        bool operator==(const ShapeKey &o) const
        {
            return font == o.font && scale == o.scale && rtl == o.rtl && text == o.text;
        }
        friend size_t qHash(const ShapeKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.font, k.scale, k.rtl, k.text);
        }
    };

    // One run Qt handed over, shaped, waiting for the rest of its line (see flush()).
    struct Run
    {
        QPointF origin;
        QString text;
        const BundledFont *font = nullptr;
        double pixelSize = 0;
        bool rtl = false;
        double width = 0;      // as Qt laid it out, the room of a justified line included
        QColor color;
        std::shared_ptr<ShapedText> shaped;
        bool lineEnd = false;  // the run ends its line in reading order
        double perPoint = 0;
        unsigned lastCluster() const
        {
            const std::vector<hb_glyph_info_t> &info = shaped->info;
            if (info.empty())
                return 0;
            return rtl ? info.front().cluster : info.back().cluster;
        }
    };

    std::shared_ptr<ShapedText> shapeText(const QString &text, const BundledFont &arabic, const BundledFont &latin,
                                          double pixelSize, bool rtl);
    Shaped shape(const Run &run);
    QRectF ink(const Shaped &shaped, const BundledFont &font, double pixelSize);
    WaitingText &waiting(cairo_font_face_t *face, double width, double height, const QColor &color);
    void show(WaitingText &text);
    void drawTexts();
    void flush();
    void drawRun(const Run &run);

    SeftaPdfWriter &m_device;
    cairo_surface_t *m_surface = nullptr;
    cairo_t *m_cr = nullptr;
    QByteArray m_bytes;
    bool m_finished = false;
    bool m_failed = false;

    QPen m_pen;
    QBrush m_brush;
    QPointF m_brushOrigin;
    double m_opacity = 1.0;
    cairo_matrix_t m_matrix{72.0 / m_device.m_resolution, 0, 0, 72.0 / m_device.m_resolution, 0, 0};
    bool m_plain = true;
    double m_scale = 72.0 / m_device.m_resolution;
    QPointF m_offset;
    QHash<qint64, cairo_surface_t *> m_images;
    QHash<QPair<const void *, qint64>, hb_font_t *> m_hbFonts;
    QHash<ShapeKey, std::shared_ptr<ShapedText>> m_shaped;
    hb_buffer_t *m_buffer = nullptr;

    // Text is drawn after the shapes and pictures that come after it but do not touch it, so that a page's text goes
    // to the file in one piece instead of one piece for each cell of a table: Cairo then writes each glyph's position
    // as a small step from the one before and the colour once, which is most of the work of writing a page. What
    // waits is drawn before anything that touches it, before the clip changes, and at the end of the page.
    std::vector<WaitingText> m_texts;   // the first m_waiting of them; the rest keep their room for the next page
    size_t m_waiting = 0;
    TextArea m_textArea;
    WaitingText m_direct;   // a piece drawn at once, in a transformation that turns or stretches

    // The runs of the line being drawn: Qt hands them over one by one, and what each was given when Qt justified the
    // line is only known from all of them.
    std::vector<Run> m_pending;
    std::vector<Run> m_line;
    std::vector<size_t> m_order;
};

// Qt hands over one run of text at a time: one direction, one font of the family list. The run is shaped again here
// with HarfBuzz in the same font file at the same size, so the glyphs and their advances are the ones Qt measured the
// line with.
std::shared_ptr<SeftaPdfWriter::Engine::ShapedText>
SeftaPdfWriter::Engine::shapeText(const QString &text, const BundledFont &arabic, const BundledFont &latin,
                                  double pixelSize, bool rtl)
{
    ShapeKey key{&arabic, qRound64(pixelSize * 64), rtl, text};
    if (const auto found = m_shaped.constFind(key); found != m_shaped.cend())
        return found.value();
    // A document of ever new texts keeps no more than this many.
    if (m_shaped.size() >= 20000)
        m_shaped.clear();

    // The run is in the Arabic font when that font has every one of its characters, as Qt picks from the family list.
    hb_font_t *probe = hbFont(arabic, pixelSize);
    bool inArabic = true;
    for (qsizetype i = 0; i < text.size() && inArabic; ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (ignorable(c) || QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        hb_codepoint_t glyph = 0;
        inArabic = hb_font_get_nominal_glyph(probe, c, &glyph);
    }
    const BundledFont &font = inArabic ? arabic : latin;

    auto shaped = std::make_shared<ShapedText>();
    shaped->font = &font;
    if (!m_buffer)
        m_buffer = hb_buffer_create();
    hb_buffer_clear_contents(m_buffer);
    hb_buffer_add_utf16(m_buffer, reinterpret_cast<const uint16_t *>(text.utf16()), int(text.size()), 0,
                        int(text.size()));
    hb_buffer_set_direction(m_buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(m_buffer);
    hb_shape(hbFont(font, pixelSize), m_buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(m_buffer, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(m_buffer, &count);
    shaped->info.assign(info, info + count);
    shaped->pos.assign(pos, pos + count);
    for (const hb_glyph_position_t &p : shaped->pos)
        shaped->natural += p.x_advance / 64.0;
    // Where Qt adds room when it justifies a line: after every letter and digit (not after blanks or punctuation).
    unsigned last = std::numeric_limits<unsigned>::max();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned logical = rtl ? count - 1 - i : i;
        const unsigned cluster = shaped->info[logical].cluster;
        if (cluster == last)
            continue;
        last = cluster;
        if (cluster < unsigned(text.size()) && text.at(cluster).isLetterOrNumber()) {
            ++shaped->points;
            shaped->lastIsPoint = true;
        } else {
            shaped->lastIsPoint = false;
        }
    }
    m_shaped.insert(std::move(key), shaped);
    return shaped;
}

// What the run is drawn as, from its origin: positions are relative to it, so that a text drawn as shaped is worked
// out once for all its places.
SeftaPdfWriter::Engine::Shaped SeftaPdfWriter::Engine::shape(const Run &run)
{
    Shaped out;
    const QString &text = run.text;
    const BundledFont &font = *run.font;
    const double pixelSize = run.pixelSize;
    const bool rtl = run.rtl;
    const QPointF origin(0, 0);
    const unsigned count = unsigned(run.shaped->info.size());
    const hb_glyph_info_t *info = run.shaped->info.data();
    const hb_glyph_position_t *pos = run.shaped->pos.data();

    // UTF-8 offsets of each UTF-16 position, for the clusters.
    std::vector<int> offset(size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        offset[size_t(i) + 1] = offset[size_t(i)] + bytes;
        if (pair) {
            offset[size_t(i) + 2] = offset[size_t(i) + 1];
            i += 2;
        } else {
            ++i;
        }
    }

    // Each glyph where Qt put it: its pen position and advance, the room of a justified line after each of the run's
    // letters and digits in reading order (to the left of a right-to-left one), but the line's last.
    auto widened = [&](unsigned cluster) {
        return run.perPoint > 0 && cluster < unsigned(text.size()) && text.at(cluster).isLetterOrNumber() &&
               !(run.lineEnd && cluster == run.lastCluster());
    };
    std::vector<cairo_glyph_t> visual(count);
    std::vector<double> pen(count), advance(count);
    double x = origin.x();
    for (unsigned i = 0; i < count; ++i) {
        const bool firstOfCluster = i == 0 || info[i - 1].cluster != info[i].cluster;
        const bool lastOfCluster = i + 1 == count || info[i + 1].cluster != info[i].cluster;
        if (rtl && firstOfCluster && widened(info[i].cluster))
            x += run.perPoint;
        visual[i].index = info[i].codepoint;
        visual[i].x = x + pos[i].x_offset / 64.0;
        visual[i].y = origin.y() - pos[i].y_offset / 64.0;
        pen[i] = x;
        advance[i] = pos[i].x_advance / 64.0;
        x += advance[i];
        if (!rtl && lastOfCluster && widened(info[i].cluster))
            x += run.perPoint;
    }

    // The glyphs go out in reading order (HarfBuzz gives a right-to-left run's glyphs in visual order, last character
    // first): readers that rebuild lines from the drawing order then read the run as it was written.
    auto at = [&](unsigned logical) { return rtl ? count - 1 - logical : logical; };
    const unsigned length = unsigned(text.size());
    const QByteArray utf8 = text.toUtf8();
    auto bytes = [&](unsigned from, unsigned to) {
        return utf8.mid(offset[std::min(from, length)], offset[std::min(to, length)] - offset[std::min(from, length)]);
    };
    hb_codepoint_t blank = 0;
    hb_font_t *hb = hbFont(font, pixelSize);
    const bool hasBlank = hb_font_get_nominal_glyph(hb, ' ', &blank);
    const double blankWidth = hasBlank ? hb_font_get_glyph_h_advance(hb, blank) / 64.0 : 0;
    out.emplace_back();
    // Characters before the first cluster (none in practice) go with the first one.
    unsigned consumed = 0;
    for (unsigned i = 0; i < count;) {
        // One unit: a cluster, with the clusters after it that take no width of their own (the alef of lam-alef).
        const unsigned start = info[at(i)].cluster;
        unsigned j = i;
        double width = 0;
        while (j < count && (info[at(j)].cluster == start || width <= 0 || advance[at(j)] <= 0)) {
            const unsigned cluster = info[at(j)].cluster;
            while (j < count && info[at(j)].cluster == cluster) {
                width += advance[at(j)];
                ++j;
            }
        }
        const unsigned end = j < count ? info[at(j)].cluster : length;
        const unsigned from = std::min(consumed, start);
        consumed = std::max(consumed, end);
        const qsizetype letters = QStringView(text).mid(from, std::max(0, int(end) - int(from))).toUcs4().size();
        Piece &piece = out.back();
        for (unsigned g = i; g < j; ++g)
            piece.glyphs.push_back(visual[at(g)]);
        if (!rtl || letters <= 1 || blankWidth <= 0 || width <= 0) {
            const QByteArray part = bytes(from, end);
            piece.clusters.push_back({int(part.size()), int(j - i)});
            piece.utf8 += part;
            i = j;
            continue;
        }
        // A right-to-left glyph that stands for several letters (lam-alef, the name of God, a letter and its marks)
        // would read back with its letters reversed: readers keep one glyph's text in the order given while they
        // turn the line around. Its glyphs carry no text of their own; each letter follows on an invisible blank
        // glyph widened to the letter's share of the unit, from the right edge leftwards, so that every letter has a
        // box of its own in reading order.
        piece.clusters.push_back({0, int(j - i)});
        double right = -std::numeric_limits<double>::infinity();
        double left = std::numeric_limits<double>::infinity();
        for (unsigned g = i; g < j; ++g) {
            left = std::min(left, pen[at(g)]);
            right = std::max(right, pen[at(g)] + advance[at(g)]);
        }
        const double share = (right - left) / double(letters);
        unsigned c = from;
        for (qsizetype l = 0; l < letters && c < end; ++l) {
            const unsigned next = c + (text.at(c).isHighSurrogate() && c + 1 < end ? 2 : 1);
            Piece letter;
            letter.glyphs.push_back({blank, right - double(l + 1) * share, origin.y()});
            letter.utf8 = bytes(c, next);
            letter.clusters.push_back({int(letter.utf8.size()), 1});
            letter.widen = share / blankWidth;
            out.push_back(std::move(letter));
            c = next;
        }
        out.emplace_back();
        i = j;
    }
    // Characters after the last cluster (none in practice) go with the last piece that has a cluster.
    if (consumed < length) {
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            if (!it->clusters.empty()) {
                const QByteArray rest = bytes(consumed, length);
                it->clusters.back().num_bytes += int(rest.size());
                it->utf8 += rest;
                break;
            }
        }
    }
    return out;
}

void SeftaPdfWriter::Engine::drawTextItem(const QPointF &p, const QTextItem &item)
{
    const QString text = item.text();
    if (text.isEmpty() || !m_cr)
        return;
    const QFont font = item.font();
    const double pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * m_device.m_resolution / 72.0;
    const bool bold = font.weight() > (QFont::Normal + QFont::Bold) / 2;
    const BundledFonts &fonts = bundledFonts();
    const bool rtl = item.renderFlags() & QTextItem::RightToLeft;
    if (!m_pending.empty() && std::abs(m_pending.front().origin.y() - p.y()) > 0.01)
        flush();
    Run run;
    run.origin = p;
    run.text = text;
    run.pixelSize = pixelSize;
    run.rtl = rtl;
    run.width = item.width();
    run.color = m_pen.color();
    run.shaped = shapeText(text, fonts.arabic[bold ? 1 : 0], fonts.latin[bold ? 1 : 0], pixelSize, rtl);
    run.font = run.shaped->font;
    m_pending.push_back(std::move(run));
}

// The runs of one baseline, drawn once the line is complete. Runs that follow each other without a gap make one line;
// a justified line gives the same room after each of its letters and digits, but its last in reading order (the
// left end of a right-to-left line, the right end of a left-to-right one).
void SeftaPdfWriter::Engine::flush()
{
    if (m_pending.empty())
        return;
    // The line's runs and their order are worked on in vectors kept from line to line.
    std::vector<Run> &runs = m_line;
    runs.swap(m_pending);
    std::vector<size_t> &order = m_order;
    order.resize(runs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return runs[a].origin.x() < runs[b].origin.x(); });
    for (size_t from = 0; from < order.size();) {
        size_t to = from + 1;
        while (to < order.size() && std::abs(runs[order[to]].origin.x() - (runs[order[to - 1]].origin.x() +
                                                                            runs[order[to - 1]].width)) < 0.5)
            ++to;
        bool anyRtl = false;
        for (size_t i = from; i < to; ++i)
            anyRtl = anyRtl || runs[order[i]].rtl;
        runs[order[anyRtl ? from : to - 1]].lineEnd = true;
        for (size_t i = from; i < to; ++i) {
            Run &run = runs[order[i]];
            const int points = run.shaped->points - (run.lineEnd && run.shaped->lastIsPoint ? 1 : 0);
            const double extra = run.width - run.shaped->natural;
            if (extra > 0.05 && points > 0)
                run.perPoint = extra / points;
        }
        from = to;
    }
    for (const Run &run : runs)
        drawRun(run);
    runs.clear();
}

// Where the glyphs of a shaped run put ink, from its origin, in device units.
QRectF SeftaPdfWriter::Engine::ink(const Shaped &shaped, const BundledFont &font, double pixelSize)
{
    hb_font_t *hb = hbFont(font, pixelSize);
    QRectF area;
    for (const Piece &piece : shaped) {
        for (const cairo_glyph_t &g : piece.glyphs) {
            hb_glyph_extents_t e{};
            if (!hb_font_get_glyph_extents(hb, hb_codepoint_t(g.index), &e) || e.width == 0 || e.height == 0)
                continue;
            const double left = g.x + e.x_bearing / 64.0 * piece.widen;
            const double top = g.y - e.y_bearing / 64.0;
            const QRectF box = QRectF(QPointF(left, top),
                                      QPointF(left + e.width / 64.0 * piece.widen, top - e.height / 64.0))
                                   .normalized();
            area = area.isNull() ? box : area.united(box);
        }
    }
    return area;
}

SeftaPdfWriter::Engine::WaitingText &SeftaPdfWriter::Engine::waiting(cairo_font_face_t *face, double width,
                                                                     double height, const QColor &color)
{
    if (m_waiting > 0) {
        WaitingText &last = m_texts[m_waiting - 1];
        if (last.face == face && last.width == width && last.height == height && last.color == color)
            return last;
    }
    if (m_waiting == m_texts.size())
        m_texts.emplace_back();
    WaitingText &text = m_texts[m_waiting++];
    text.face = face;
    text.width = width;
    text.height = height;
    text.color = color;
    return text;
}

// Draws the glyphs in Cairo's current transformation and empties them, keeping their room.
void SeftaPdfWriter::Engine::show(WaitingText &text)
{
    cairo_set_font_face(m_cr, text.face);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, text.width, text.height);
    cairo_set_font_matrix(m_cr, &matrix);
    cairo_set_source_rgba(m_cr, text.color.redF(), text.color.greenF(), text.color.blueF(), text.color.alphaF());
    cairo_show_text_glyphs(m_cr, text.utf8.constData(), int(text.utf8.size()), text.glyphs.data(),
                           int(text.glyphs.size()), text.clusters.data(), int(text.clusters.size()),
                           cairo_text_cluster_flags_t(0));
    text.glyphs.clear();
    text.clusters.clear();
    text.utf8.resize(0);
}

// The text waiting to be drawn, in the order it came; it waits only while the painter only scales and moves, so its
// glyphs are in points.
void SeftaPdfWriter::Engine::drawTexts()
{
    if (m_waiting == 0)
        return;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_set_matrix(m_cr, &identity);
    for (size_t i = 0; i < m_waiting; ++i)
        show(m_texts[i]);
    m_waiting = 0;
    m_textArea.clear();
}

void SeftaPdfWriter::Engine::drawRun(const Run &run)
{
    Shaped justified;
    const Shaped *shaped = &justified;
    QRectF area;
    if (run.perPoint > 0) {
        justified = shape(run);
        area = ink(justified, *run.font, run.pixelSize);
    } else {
        if (!run.shaped->unjustified) {
            run.shaped->unjustified = shape(run);
            run.shaped->unjustifiedInk = ink(*run.shaped->unjustified, *run.font, run.pixelSize);
        }
        shaped = &*run.shaped->unjustified;
        area = run.shaped->unjustifiedInk;
    }
    QColor color = run.color;
    color.setAlphaF(color.alphaF() * m_opacity);
    const double size = run.pixelSize * (m_plain ? m_scale : 1.0);
    if (!m_plain) {
        // Drawn at once, in the painter's transformation.
        drawTexts();
        setMatrix();
    }
    for (const Piece &piece : *shaped) {
        if (piece.glyphs.empty())
            continue;
        // Glyph positions are in user space; the font matrix only sizes (and for a letter's blank, widens) glyphs.
        WaitingText &text = m_plain ? waiting(run.font->cairo, size * piece.widen, size, color) : m_direct;
        if (!m_plain) {
            m_direct.face = run.font->cairo;
            m_direct.width = size * piece.widen;
            m_direct.height = size;
            m_direct.color = color;
        }
        const size_t first = text.glyphs.size();
        text.glyphs.resize(first + piece.glyphs.size());
        for (size_t g = 0; g < piece.glyphs.size(); ++g) {
            const QPointF at = toSpace(run.origin.x() + piece.glyphs[g].x, run.origin.y() + piece.glyphs[g].y);
            text.glyphs[first + g] = {piece.glyphs[g].index, at.x(), at.y()};
        }
        text.clusters.insert(text.clusters.end(), piece.clusters.begin(), piece.clusters.end());
        text.utf8 += piece.utf8;
        if (!m_plain)
            show(m_direct);
    }
    if (m_plain && !area.isNull()) {
        // A point around the ink keeps apart what no pixel of a screen or a printer shares.
        const QPointF a = toSpace(run.origin.x() + area.left(), run.origin.y() + area.top());
        const QPointF b = toSpace(run.origin.x() + area.right(), run.origin.y() + area.bottom());
        m_textArea.add(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1));
    }
}

// ------------------------------------------------------------------------------------------------------------------

SeftaPdfWriter::SeftaPdfWriter(QSizeF pagePoints, int resolution)
    : m_page(pagePoints), m_resolution(resolution), m_engine(std::make_unique<Engine>(*this))
{
}

SeftaPdfWriter::~SeftaPdfWriter() = default;

void SeftaPdfWriter::newPage() { m_engine->newPage(); }

QByteArray SeftaPdfWriter::toPdf() { return m_engine->finish(); }

QPaintEngine *SeftaPdfWriter::paintEngine() const { return m_engine.get(); }

int SeftaPdfWriter::metric(PaintDeviceMetric metric) const
{
    const double k = m_resolution / 72.0;
    switch (metric) {
    case PdmWidth:
        return qRound(m_page.width() * k);
    case PdmHeight:
        return qRound(m_page.height() * k);
    case PdmWidthMM:
        return qRound(m_page.width() * 25.4 / 72.0);
    case PdmHeightMM:
        return qRound(m_page.height() * 25.4 / 72.0);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_resolution;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}
