// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/sefta_pdf_post_process.h"

#include "core/sefta_error.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

namespace SeftaPdfPostProcess {

namespace {

std::string number(double v)
{
    return QString::number(v, 'f', 6).toStdString();
}

QPDFObjectHandle rectangle(double llx, double lly, double urx, double ury)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(llx, lly, urx, ury));
}

// The rectangle a form XObject covers on the page it is drawn on: its bounding box through its own matrix.
QPDFObjectHandle::Rectangle formExtent(QPDFObjectHandle form)
{
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle::Rectangle box = dict.getKey("/BBox").getArrayAsRectangle();
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    if (matrix.isMatrix())
        box = QPDFMatrix(matrix.getArrayAsMatrix()).transformRectangle(box);
    return box;
}

} // namespace

std::unique_ptr<SeftaQpdf::Document> openTemplate(const QByteArray &bytes)
{
    return SeftaQpdf::open(bytes, {templateDamagedMessage, templateEncryptedMessage});
}

int pageCount(SeftaQpdf::Document &document)
{
    try {
        return int(QPDFPageDocumentHelper(*document.pdf).getAllPages().size());
    } catch (...) {
        SeftaQpdf::rethrowAs(templateDamagedMessage);
    }
}

QByteArray finish(const QByteArray &pdf, const Options &options)
{
    std::unique_ptr<SeftaQpdf::Document> doc =
        SeftaQpdf::open(pdf, {QStringLiteral("تعذر إنشاء ملف PDF"), QStringLiteral("تعذر إنشاء ملف PDF")});
    QPDF &out = *doc->pdf;
    try {
        QPDFObjectHandle form;
        QPDFObjectHandle::Rectangle extent;
        if (options.underlay) {
            QPDFPageObjectHelper first = QPDFPageDocumentHelper(*options.underlay->pdf).getAllPages().at(0);
            form = SeftaQpdf::copyForeign(out, first.getFormXObjectForPage(true));
            extent = formExtent(form);
            if (!(extent.urx - extent.llx > 0.01 && extent.ury - extent.lly > 0.01))
                throw SeftaError::state(templateDamagedMessage);
        }

        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(out).getAllPages()) {
            QPDFObjectHandle dict = page.getObjectHandle();
            // The page is set to its exact size, keeping the top edge where the writer put it, so that every
            // position measured from the top stays exact.
            const double top = page.getAttribute("/MediaBox", false).getArrayAsRectangle().ury;
            const double bottom = top - options.height;
            dict.replaceKey("/MediaBox", rectangle(0, bottom, options.width, top));
            dict.removeKey("/CropBox");
            if (!form.isInitialized())
                continue;
            // The template page, stretched in both directions to the page's exact size, lies under the content.
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                dict.replaceKey("/Resources", resources);
            }
            if (!resources.getKey("/XObject").isDictionary())
                resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
            int suffix = 1;
            const std::string name = resources.getUniqueResourceName("/SeftaTpl", suffix);
            resources.getKey("/XObject").replaceKey(name, form);
            const double sx = options.width / (extent.urx - extent.llx);
            const double sy = options.height / (extent.ury - extent.lly);
            const double tx = -extent.llx * sx;
            const double ty = bottom - extent.lly * sy;
            const std::string content = "q " + number(sx) + " 0 0 " + number(sy) + " " + number(tx) + " " + number(ty) +
                                        " cm " + name + " Do Q\n";
            page.addPageContents(out.newStream(content), true);
        }

        QPDFObjectHandle trailer = out.getTrailer();
        QPDFObjectHandle root = trailer.getKey("/Root");
        root.removeKey("/Metadata");
        if (options.title.isEmpty()) {
            trailer.removeKey("/Info");
        } else {
            QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
            info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Sefta"));
            info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(options.title.toStdString()));
            const QDateTime created = options.createdUtc.isValid() ? options.createdUtc : QDateTime::currentDateTimeUtc();
            const QString date = QStringLiteral("D:") + created.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) +
                                 QStringLiteral("Z");
            info.replaceKey("/CreationDate", QPDFObjectHandle::newString(date.toStdString()));
            trailer.replaceKey("/Info", out.makeIndirectObject(info));
        }
    } catch (...) {
        SeftaQpdf::rethrowAs(QStringLiteral("تعذر إنشاء ملف PDF"));
    }
    return SeftaQpdf::write(out);
}

} // namespace SeftaPdfPostProcess
