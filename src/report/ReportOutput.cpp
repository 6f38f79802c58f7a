/*
 * Turns prepared pages into a PDF file or a print job, both drawn through TPreparedPages::Render.
 * The PDF path renders into memory with Qt, works out an appended information section from the
 * finished bytes and only then touches the disk. The print path puts the pages onto sheets,
 * settles the printer, lets the dialog change or cancel the job and then repeats the sheets for
 * each copy. Failures detected here are thrown as EReportError, while a cancelled dialog is just a
 * false result.
 */
#include "ReportOutput.h"

#include "ReportError.h"
#include "platform/StrUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QString XmlEscaped(const QString& text) {
    // Metadata is free text, so a title such as A & B has to become A &amp; B or the packet would
    // not be well-formed XML.
    return text.toHtmlEscaped();
}

QByteArray XmpPacket(const TPdfMetadata& m) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The three bytes in the begin attribute are one UTF-8 character, the byte-order mark; toUtf8
    // at the end turns it back into the same three bytes.
    const QString xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                        "  <rdf:Description rdf:about=\"\"\n"
                        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                        "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
                        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
                        "   <dc:format>application/pdf</dc:format>\n"
                        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                        XmlEscaped(m.Title) +
                        "</rdf:li></rdf:Alt></dc:title>\n"
                        "   <dc:creator><rdf:Seq><rdf:li>" +
                        XmlEscaped(m.Author) +
                        "</rdf:li></rdf:Seq></dc:creator>\n"
                        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                        XmlEscaped(m.Subject) +
                        "</rdf:li></rdf:Alt></dc:description>\n"
                        "   <pdf:Keywords>" +
                        XmlEscaped(m.Keywords) +
                        "</pdf:Keywords>\n"
                        "   <pdf:Producer>" +
                        XmlEscaped(m.Producer) +
                        "</pdf:Producer>\n"
                        "   <xmp:CreatorTool>" +
                        XmlEscaped(m.Creator) +
                        "</xmp:CreatorTool>\n"
                        "   <xmp:CreateDate>" +
                        stamp +
                        "</xmp:CreateDate>\n"
                        "  </rdf:Description>\n"
                        " </rdf:RDF>\n"
                        "</x:xmpmeta>\n"
                        "<?xpacket end=\"w\"?>";
    return xmp.toUtf8();
}

// A PDF text string: UTF-16BE with its byte-order mark, written in hexadecimal.
QByteArray PdfString(const QString& text) {
    // Each UTF-16 unit takes exactly four hex digits, hence the zero padding: "A" gives
    // <FEFF0041>. Characters beyond 16 bits arrive as two QChars, which is the surrogate pair
    // UTF-16 needs. Hexadecimal also avoids escaping parentheses and backslashes.
    QByteArray bytes("<FEFF");
    for (const QChar c : text)
        bytes += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return bytes + ">";
}

QByteArray LastMatch(const QByteArray& data, const QRegularExpression& pattern, int group) {
    QByteArray result;
    // Latin-1 maps every byte to one character, so binary parts of the PDF go through the search
    // unchanged. The last match is kept because the newest trailer stands last; no match gives an
    // empty result.
    auto it = pattern.globalMatch(QString::fromLatin1(data));
    while (it.hasNext())
        result = it.next().captured(group).toLatin1();
    return result;
}

// Qt's PDF writer fills only the title and the creator of the document information. The
// full set is added as an incremental update: a new information dictionary, a cross
// reference section for it and a trailer that points back at the original one, which
// leaves every byte Qt wrote where it was.
QByteArray DocumentInfoUpdate(const QByteArray& pdf, const TPdfMetadata& m) {
    // The trailer and startxref stand at the end of a PDF, so only the last 4096 bytes are
    // searched.
    const QByteArray tail = pdf.right(4096);
    const QByteArray startXref = LastMatch(tail, QRegularExpression("startxref\\s+(\\d+)"), 1);
    const QByteArray size = LastMatch(tail, QRegularExpression("/Size\\s+(\\d+)"), 1);
    const QByteArray root = LastMatch(tail, QRegularExpression("/Root\\s+(\\d+\\s+\\d+\\s+R)"), 1);
    if (startXref.isEmpty() || size.isEmpty() || root.isEmpty())
        throw EReportError("O PDF gerado não tem um trailer legível.");

    // /Size is one more than the highest object number, which makes it the first free number. With
    // /Size 12 the new dictionary is object 12 and the new trailer says /Size 13.
    const int infoObject = size.toInt();
    const QString now = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
    // The object has to start on a line of its own. The newline added here counts in the offsets
    // below: a PDF of 5000 bytes without a final newline puts the object at 5001.
    QByteArray update = pdf.endsWith('\n') ? QByteArray() : QByteArray("\n");
    const qint64 objectOffset = pdf.size() + update.size();
    update += QByteArray::number(infoObject) + " 0 obj\n<<\n";
    const std::pair<const char*, const QString*> entries[] = {
        {"/Title ", &m.Title},       {"/Author ", &m.Author},   {"/Subject ", &m.Subject},
        {"/Keywords ", &m.Keywords}, {"/Creator ", &m.Creator}, {"/Producer ", &m.Producer}};
    for (const auto& [key, value] : entries)
        if (!value->isEmpty())
            update += key + PdfString(*value) + "\n";
    update += "/CreationDate (D:" + now.toLatin1() + ")\n";
    update += ">>\nendobj\n";
    const qint64 xrefOffset = pdf.size() + update.size();
    update += "xref\n" + QByteArray::number(infoObject) + " 1\n";
    // A cross reference entry is exactly 20 bytes: ten digits of offset, a space, five of
    // generation, a space, the letter n and a two-byte line end, here a space and a newline.
    // Changing the padding breaks the table.
    update += QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    // Readers start from the last startxref, take this /Info and follow /Prev to the original
    // table for all the other objects.
    update += "trailer\n<<\n/Size " + QByteArray::number(infoObject + 1) + "\n/Root " + root +
              "\n/Info " + QByteArray::number(infoObject) + " 0 R\n/Prev " + startXref +
              "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return update;
}

QPageSize PageSizeOf(const TPreparedPage& page) {
    // ExactMatch keeps the given millimetres instead of snapping to a standard paper size that is
    // nearly the same.
    return QPageSize(QSizeF(page.Width, page.Height), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

} // namespace

// The document is made in memory and written in one piece, so a failure leaves no
// half-written file (and an earlier file of that name untouched).
void WritePdf(const TPreparedPages& pages, const std::string& fileName,
              const TPdfMetadata& metadata) {
    // Must come before the writer is set up, which reads the size of page 0.
    if (pages.Empty())
        throw EReportError("Não há páginas preparadas para gerar o PDF.");
    QByteArray pdf;
    {
        // The inner scope ends the painter, the writer and the buffer before pdf is measured and
        // extended; the offsets in the update are right only for the complete bytes.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(static_cast<int>(kLayoutDpi));
        writer.setTitle(metadata.Title);
        writer.setCreator(metadata.Creator);
        writer.setDocumentXmpMetadata(XmpPacket(metadata));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // Starting the painter opens the first page, so its size is set before begin. Later pages
        // follow the same rule: size first, then newPage.
        writer.setPageSize(PageSizeOf(pages.Page(0)));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EReportError("Não foi possível criar o PDF \"" + fileName + "\".");
        for (int i = 0; i < pages.Count(); ++i) {
            if (i > 0) {
                writer.setPageSize(PageSizeOf(pages.Page(i)));
                writer.newPage();
            }
            pages.Render(i, painter, writer.resolution());
        }
        painter.end();
    }
    pdf += DocumentInfoUpdate(pdf, metadata);

    // QSaveFile writes to a temporary file and replaces the target on commit. If opening, writing
    // or committing fails, the destructor drops the temporary file.
    QSaveFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw EReportError("Não foi possível gravar o PDF \"" + fileName + "\".");
}

QString ResolvePrinterName(const std::string& name) {
    const QString wanted = QString::fromStdString(Trim(name));
    if (!wanted.isEmpty()) {
        // The system is asked before the word "Default" is tested, so a printer really called that
        // is found first. The name returned is the system's own spelling.
        const QPrinterInfo info = QPrinterInfo::printerInfo(wanted);
        if (!info.isNull())
            return info.printerName();
    }
    if (wanted.isEmpty() || wanted.compare("Default", Qt::CaseInsensitive) == 0) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            throw EReportError("Nenhuma impressora padrão está configurada. Defina a impressora "
                               "padrão do sistema.");
        return info.printerName();
    }
    throw EReportError("Impressora \"" + name + "\" não encontrada.");
}

bool PrintPages(const TPreparedPages& preparedPages, const TPrintOptions& options,
                const std::function<bool(QPrinter&)>& dialog) {
    const TPreparedPages pages =
        ArrangeOnSheets(preparedPages, options.PrintMode, options.PagesPerSheet);
    if (pages.Empty())
        throw EReportError("Não há páginas preparadas para imprimir.");
    QPrinterInfo info;
    try {
        info = QPrinterInfo::printerInfo(ResolvePrinterName(options.PrinterName));
    } catch (const EReportError&) {
        // Without a default printer the dialog still lets the operator pick one.
        const QString wanted = QString::fromStdString(Trim(options.PrinterName));
        const bool system = wanted.isEmpty() || wanted.compare("Default", Qt::CaseInsensitive) == 0;
        // The error is swallowed only if a dialog will follow, the default printer was asked for
        // and some printer is installed. An unknown printer asked for by name still fails, even
        // with a dialog. The last test also guarantees that first() below has an element.
        if (!(options.ShowDialog && dialog && system &&
              !QPrinterInfo::availablePrinters().isEmpty()))
            throw;
        info = QPrinterInfo::availablePrinters().first();
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(options.DocumentName);
    // Full page puts the painter's origin at the corner of the paper instead of the printable
    // area, so positions count from the sheet's edge.
    printer.setFullPage(true);
    printer.setPageSize(PageSizeOf(pages.Page(0)));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setCopyCount(std::max(1, options.Copies));
    // The dialog runs before the painter begins, so cancelling starts no print job.
    if (options.ShowDialog && dialog && !dialog(printer))
        return false;
    // The count is read back after the dialog, which may have changed it, and the printer is then
    // set to 1 so that copies are not multiplied. Three copies of two sheets come out as 1, 2, 1,
    // 2, 1, 2.
    const int copies = std::max(1, printer.copyCount());
    printer.setCopyCount(1);

    QPainter painter;
    if (!painter.begin(&printer))
        throw EReportError("Não foi possível imprimir em \"" + printer.printerName().toStdString() +
                           "\".");
    bool first = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int i = 0; i < pages.Count(); ++i) {
            // Only the very first sheet of the job is opened by begin. Testing i instead would
            // leave out the page break between one copy and the next.
            if (!first) {
                printer.setPageSize(PageSizeOf(pages.Page(i)));
                printer.newPage();
            }
            first = false;
            pages.Render(i, painter, printer.resolution());
        }
    }
    if (!painter.end())
        throw EReportError("A impressão em \"" + printer.printerName().toStdString() +
                           "\" falhou.");
    return true;
}
