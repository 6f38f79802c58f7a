/*
 * Fills a report template with data and turns it into finished pages, which are then printed,
 * written as PDF or shown in a preview. PrepareReport hands the template, the bound datasets and
 * the variables to TReportLayout, which goes through the sections row by row, lays out one band at
 * a time and puts it at a cursor that moves down the page. Texts are evaluated during that pass,
 * with page numbers left as marks that ResolvePageNumbers fills in once the page count is known.
 * Templates come from a text or through a process-wide cache of parsed files. A template must be
 * loaded before preparing, and printing and export use the pages that the preparation stored.
 */
#include "Report.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

TReportUi* installedUi = nullptr;

// Stand-ins for page numbers until the last page of a preparation is known.
const QChar kPageMark(0xE000);
const QChar kTotalPagesMark(0xE001);

// Binding and look-up both go through this, so case and surrounding blanks in a name make no
// difference.
std::string Key(const std::string& name) {
    return UpperCase(Trim(name));
}

// Whole days since 30 December 1899 plus the time as a fraction of a day: 1 January 1900 at 18:00
// gives 2.75. The date and time are taken as the value holds them, with no time zone conversion.
TDateTime ToDateTime(const QDateTime& value) {
    const QDate epoch(1899, 12, 30);
    const double days = static_cast<double>(epoch.daysTo(value.date()));
    return days + value.time().msecsSinceStartOfDay() / 86400000.0;
}

// The amount is formatted without its sign, so that the minus comes before the currency symbol and
// not between symbol and digits. With 2 decimals the mask is "#,##0.00"; with 0 or fewer it has no
// decimal part.
std::string MoneyText(double value, int decimals) {
    std::string mask = "#,##0";
    if (decimals > 0)
        mask += "." + std::string(static_cast<size_t>(decimals), '0');
    const TFormatSettings& settings = FormatSettings();
    const std::string digits = FormatFloat(mask, std::fabs(value), settings);
    return (value < 0 ? "-" : "") + settings.CurrencyString + " " + digits;
}

// The integral flag matters only when the format asks for no number, money or date pattern: it
// then decides between whole-number and floating-point text.
QString FormatNumber(double value, const TDisplayFormat& format, bool integral) {
    switch (format.Type) {
    case TDisplayFormat::Kind::Number:
        return QString::fromStdString(FormatFloat(format.Pattern, value));
    case TDisplayFormat::Kind::Money:
        return QString::fromStdString(MoneyText(value, format.Decimals));
    case TDisplayFormat::Kind::Date: // a day count, as TDateTime keeps it
        return QString::fromStdString(FormatDateTime(format.Pattern, value));
    default:
        return QString::fromStdString(integral ? IntToStr(static_cast<int64_t>(value))
                                               : FloatToStr(value));
    }
}

// An invalid or null value gives an empty text. The display format acts on numbers and dates only;
// strings, byte arrays and booleans ignore it.
QString ValueText(const QVariant& value, const TDisplayFormat& format) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Double:
    case QMetaType::Float:
        return FormatNumber(value.toDouble(), format, false);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FormatNumber(static_cast<double>(value.toLongLong()), format, true);
    case QMetaType::Bool:
        return value.toBool() ? "True" : "False";
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        if (!value.toDateTime().isValid())
            return {};
        const TDateTime when = ToDateTime(value.toDateTime());
        if (format.Type == TDisplayFormat::Kind::Date)
            return QString::fromStdString(FormatDateTime(format.Pattern, when));
        // Without a date pattern the time is added only when it is not midnight, so plain dates do
        // not print a row of zeros.
        if (TimeOf(when) == 0)
            return QString::fromStdString(DateToStr(when));
        return QString::fromStdString(DateToStr(when) + " " +
                                      FormatDateTime(FormatSettings().LongTimeFormat, when));
    }
    case QMetaType::QImage:
        return {};
    default:
        return value.toString();
    }
}

// The data source's line breaks (CR, LF, CR LF or LF CR) become one line break each.
QString NormalizeLineBreaks(const QString& text) {
    // Without a CR every break is already a single LF, so the text can be returned as it is.
    if (!text.contains('\r'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\r' || c == '\n') {
            result += '\n';
            // Only two different break characters form a pair. "A\r\n\r\nB" becomes "A\n\nB", and
            // "\r\r" stays two breaks, so blank lines survive.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') &&
                text[i + 1] != c)
                ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// An image is passed through; anything else is taken as the bytes of an encoded picture, a string
// by its UTF-8 form. Missing data or bytes that cannot be decoded give a null image, not an error.
QImage ImageOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    QByteArray bytes =
        value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Lays a template out into prepared pages, band by band.
class TReportLayout {
public:
    // The clock is read once here, so DATE, TIME and NOW print the same moment on every page of
    // one preparation, however long it takes.
    TReportLayout(TReport& report, TReportTemplate& t, TPreparedPages& pages)
        : report_(report), template_(t), pages_(pages), now_(Now()) {}

    // StartPage must come first, because Place always writes to the last page of the collection.
    // The summary is printed before EndPage so that it flows like body content and may itself
    // cause a page break.
    void Run() {
        StartPage(true);
        for (const TDataSection& section : template_.Sections)
            RunSection(section);
        PrintBand(template_.Summary.get());
        EndPage();
    }

    // The text of a reference inside [ ]: a field, a system value or a variable.
    QString Reference(const std::string& reference, const TDisplayFormat& format) const {
        const std::string name = Trim(reference);
        const auto dot = name.find('.');
        // Split at the first dot: Orders."Unit.Price" reads the field Unit.Price of the dataset
        // Orders. A name that starts with a dot is not split and is looked up as a variable.
        if (dot != std::string::npos && dot > 0)
            return ValueText(FieldValue(name.substr(0, dot), name.substr(dot + 1)), format);
        const std::string key = UpperCase(name);
        if (key == "DATE")
            return QString::fromStdString(DateToStr(now_));
        if (key == "TIME")
            return QString::fromStdString(FormatDateTime(FormatSettings().LongTimeFormat, now_));
        if (key == "NOW")
            return QString::fromStdString(DateToStr(now_) + " " +
                                          FormatDateTime(FormatSettings().LongTimeFormat, now_));
        // A mark is returned instead of a number also because a band is evaluated before Place
        // decides which page it lands on; the current page could still be the wrong one.
        if (key == "PAGE" || key == "PAGE#")
            return kPageMark;
        if (key == "TOTALPAGES" || key == "TOTALPAGES#")
            return kTotalPagesMark;
        if (key == "LINE" || key == "LINE#")
            return QString::number(line_);
        return QString::fromStdString(report_.Variable(name));
    }

    // Copies the text and replaces each bracketed reference by its value. Inserted values are not
    // scanned again, so brackets coming from data print as they are. A bracket that is never
    // closed is literal: with line_ at 3, "No [LINE] of [x" gives "No 3 of [x".
    QString Evaluate(const QString& text, const TDisplayFormat& format) const {
        QString result;
        qsizetype i = 0;
        while (i < text.size()) {
            const qsizetype open = text.indexOf('[', i);
            const qsizetype close = open < 0 ? -1 : FindClose(text, open);
            if (open < 0 || close < 0) {
                result += text.mid(i);
                break;
            }
            result += text.mid(i, open - i);
            result += Reference(text.mid(open + 1, close - open - 1).toStdString(), format);
            i = close + 1;
        }
        return NormalizeLineBreaks(result);
    }

private:
    struct LaidBand {
        double Height = 0;
        std::vector<TPreparedItem> Items; // positions relative to the band's top left corner
    };

    // The "]" that ends a reference opened at `open`; brackets inside quotes do not count.
    static qsizetype FindClose(const QString& text, qsizetype open) {
        bool quoted = false;
        for (qsizetype j = open + 1; j < text.size(); ++j) {
            if (text[j] == '"')
                quoted = !quoted;
            else if (text[j] == ']' && !quoted)
                return j;
        }
        return -1;
    }

    // Quotes around the field name are removed before the look-up. An unbound dataset, one without
    // rows or one with no current row gives an invalid value, which ends up as an empty text or a
    // null image.
    QVariant FieldValue(const std::string& dataSetName, std::string field) const {
        field = Trim(field);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        const TReportDataSet* dataSet = report_.DataSet(dataSetName);
        if (!dataSet || dataSet->RowCount() == 0 || dataSet->CurrentRow() < 0)
            return {};
        return dataSet->Value(field);
    }

    // The handler works on the loaded template itself, not on a copy. What it changes, such as
    // Visible or a text, stays in force for later rows, pages and preparations until it is changed
    // again.
    void Fire(TReportComponent& component) {
        if (report_.OnBeforePrint)
            report_.OnBeforePrint(component);
    }

    // On the first page the title is printed above the page header. framing_ is set meanwhile so
    // that Place cannot start another page from inside this one.
    void StartPage(bool first) {
        const TReportPageSetup& setup = template_.Page;
        pages_.Add(setup.Width, setup.Height,
                   {setup.MarginLeft, setup.MarginTop, setup.MarginRight, setup.MarginBottom});
        cursor_ = template_.Page.MarginTop;
        framing_ = true;
        if (first)
            PrintBand(template_.Title.get());
        PrintBand(template_.PageHeader.get());
        framing_ = false;
        // Remembers where the body begins. Place compares the cursor with it to tell whether the
        // page has any body content yet.
        bodyStart_ = cursor_;
    }

    void EndPage() {
        framing_ = true;
        const TReportPageSetup& setup = template_.Page;
        // Moves the footer down to its fixed place at the bottom of the page. The cursor is never
        // moved up, so a footer does not land on content that already reaches further down.
        if (!setup.Endless() && template_.PageFooter)
            cursor_ =
                std::max(cursor_, setup.Height - setup.MarginBottom - template_.PageFooter->Height);
        PrintBand(template_.PageFooter.get());
        framing_ = false;
        // An endless page gets its height only now, when the footer is placed and the cursor shows
        // the full length of the content; it is at least 1 mm.
        if (setup.Endless()) {
            TPreparedPage& page = pages_.Page(pages_.Count() - 1);
            page.Height = std::max(1.0, cursor_ + setup.MarginBottom);
        }
    }

    // The lowest point body bands may reach. A page 297 mm high with a bottom margin of 10 and a
    // footer of 15 gives 272.
    double ContentBottom() const {
        const TReportPageSetup& setup = template_.Page;
        return setup.Height - setup.MarginBottom -
               (template_.PageFooter ? template_.PageFooter->Height : 0);
    }

    // A section that names no dataset is printed once, as if it had one row. If the named dataset
    // is unbound or has no rows, nothing is printed, not even the section's header and footer.
    void RunSection(const TDataSection& section) {
        TReportDataSet* dataSet = nullptr;
        if (!section.DataSet.empty()) {
            dataSet = report_.DataSet(section.DataSet);
            if (!dataSet)
                return;
        }
        const int rows = dataSet ? dataSet->RowCount() : 1;
        if (rows <= 0)
            return;
        // Puts the dataset back on the row it had before, also when the handler or a dataset
        // raises an error halfway through the section.
        struct RowKeeper {
            TReportDataSet* dataSet;
            int row;
            ~RowKeeper() {
                if (dataSet)
                    dataSet->SetCurrentRow(row);
            }
        } keeper{dataSet, dataSet ? dataSet->CurrentRow() : 0};

        const size_t groups = section.Groups.size();
        std::vector<QString> previous;
        PrintBand(section.Header.get());
        for (int row = 0; row < rows; ++row) {
            if (dataSet)
                dataSet->SetCurrentRow(row);
            // Counted from 1 and restarted in every section. Bands printed between sections still
            // see the last row's number, and those before the first section see 0.
            line_ = row + 1;
            std::vector<QString> values;
            for (const TReportGroup& group : section.Groups)
                values.push_back(Evaluate(ConditionText(group.Condition), {}));
            // Index of the outermost group whose value differs from the previous row; that group
            // and all inside it are closed, innermost first, and opened again. With three groups
            // and a change in the second, footers 3 and 2 are printed, then headers 2 and 3. On
            // the first row it stays 0, so every group is opened.
            size_t changed = 0;
            if (row > 0) {
                while (changed < groups && values[changed] == previous[changed])
                    ++changed;
                for (size_t j = groups; j > changed; --j)
                    PrintBand(section.Groups[j - 1].Footer.get());
            }
            for (size_t j = changed; j < groups; ++j)
                PrintBand(section.Groups[j].Header.get());
            PrintBand(section.Data.get());
            previous = std::move(values);
        }
        for (size_t j = groups; j > 0; --j)
            PrintBand(section.Groups[j - 1].Footer.get());
        PrintBand(section.Footer.get());
    }

    // Without PrintIf a band always prints. Otherwise an empty value or "0" suppresses it, and so
    // does a value equal to PrintIfNot: when both evaluate to "2" the band is skipped.
    bool Printable(const TReportBand& band) const {
        if (band.PrintIf.isEmpty())
            return true;
        const QString value = Evaluate(band.PrintIf, {}).trimmed();
        if (value.isEmpty() || value == "0")
            return false;
        return band.PrintIfNot.isEmpty() || value != Evaluate(band.PrintIfNot, {}).trimmed();
    }

    // Lets a condition be written bare: Orders.City becomes [Orders.City], so that Evaluate reads
    // it as a reference. One that already starts with a bracket is kept whole and may combine
    // several references.
    static QString ConditionText(const std::string& condition) {
        const std::string c = Trim(condition);
        if (!c.empty() && c.front() == '[')
            return QString::fromStdString(c);
        return QString::fromStdString("[" + c + "]");
    }

    // A child follows its parent's turn whether the parent shows or not; it has its own
    // visibility.
    void PrintBand(TReportBand* band) {
        // A null band ends the loop at once, so callers pass optional bands without checking them.
        for (; band; band = band->Child.get()) {
            // Must run before Visible and the print conditions are read, so that the handler can
            // still show or hide the band for this row.
            Fire(*band);
            if (!band->Visible || !Printable(*band))
                continue;
            LaidBand laid = LayOut(*band);
            Place(std::move(laid));
        }
    }

    // Objects are laid out at their design place; an object below a text that grew (and
    // overlapping it sideways) moves down by that growth, and the band grows with them.
    LaidBand LayOut(TReportBand& band) {
        // The design edges of a visible object, how much taller it was laid out than designed, and
        // the index of its item in the laid band.
        struct Placed {
            double Top, Bottom, Left, Right, Growth;
            size_t Item;
        };
        LaidBand laid;
        std::vector<Placed> placed;
        for (const auto& object : band.Objects) {
            // The field's picture is set before the handler is called, so the handler has the last
            // word and may replace it.
            if (auto* picture = dynamic_cast<TReportPicture*>(object.get());
                picture && !picture->Field.empty())
                picture->SetImage(ImageOf(FieldValue(picture->DataSet, picture->Field)));
            Fire(*object);
            if (!object->Visible)
                continue;
            double height = object->Height;
            if (const auto* text = dynamic_cast<const TReportText*>(object.get()))
                height = AddText(*text, laid.Items);
            else if (const auto* picture = dynamic_cast<const TReportPicture*>(object.get()))
                AddPicture(*picture, laid.Items);
            else if (const auto* line = dynamic_cast<const TReportLine*>(object.get()))
                AddLine(*line, laid.Items);
            // A line may have a negative width, so the edges are put in order before they are
            // compared.
            const double left = std::min(object->Left, object->Left + object->Width);
            const double right = std::max(object->Left, object->Left + object->Width);
            // The item index is that of the item just added above, so every kind of object must
            // add exactly one item.
            placed.push_back({object->Top, object->Top + object->Height, left, right,
                              height - object->Height, laid.Items.size() - 1});
        }

        std::vector<size_t> order(placed.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // From top to bottom, so that an object's own shift is final before the objects under it
        // build on it.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return placed[a].Top < placed[b].Top; });
        std::vector<double> shift(placed.size(), 0);
        double designBottom = 0, laidBottom = 0;
        for (size_t k = 0; k < order.size(); ++k) {
            const Placed& p = placed[order[k]];
            for (size_t m = 0; m < k; ++m) {
                const Placed& above = placed[order[m]];
                // The small tolerance lets edges that touch count as touching despite rounding.
                const bool below = above.Bottom <= p.Top + 0.001;
                const bool sideBySide =
                    above.Left < p.Right + 0.001 && p.Left < above.Right + 0.001;
                // The largest push wins; pushes of neighbours are not added up. Two texts side by
                // side that grow by 4 and 2 move an object under both by 4. The shift of the upper
                // object is included, so growth carries on down a column.
                if (below && sideBySide)
                    shift[order[k]] =
                        std::max(shift[order[k]], shift[order[m]] + std::max(0.0, above.Growth));
            }
            Translate(laid.Items[p.Item], QPointF(0, shift[order[k]]));
            designBottom = std::max(designBottom, p.Bottom);
            laidBottom = std::max(laidBottom, p.Bottom + shift[order[k]] + std::max(0.0, p.Growth));
        }
        // The band keeps the space designed under its lowest object. A text at 0 to 5 that grows
        // by 4 above one at 5 to 10 gives bottoms of 10 and 14, so a band of 12 becomes 16. The
        // outer maximum covers objects that reach below the band's designed height.
        laid.Height = std::max(band.Height + std::max(0.0, laidBottom - designBottom), laidBottom);
        return laid;
    }

    // Lines move by both end points, every other item by its Rect; a new item type needs a Rect or
    // a branch of its own.
    static void Translate(TPreparedItem& item, const QPointF& offset) {
        std::visit(
            [&](auto& placedItem) {
                using T = std::decay_t<decltype(placedItem)>;
                if constexpr (std::is_same_v<T, TPreparedLine>) {
                    placedItem.From += offset;
                    placedItem.To += offset;
                } else {
                    placedItem.Rect.translate(offset);
                }
            },
            item);
    }

    // Returns the height actually used, from which LayOut works out the growth. A growing text is
    // never made lower than its design height.
    double AddText(const TReportText& object, std::vector<TPreparedItem>& items) const {
        TPreparedText item;
        item.Text = Evaluate(object.Text, object.Format);
        double height = object.Height;
        if (object.Grow)
            height = std::max(height, MeasureTextHeight(item.Text, object.Font, object.Width,
                                                        object.Padding, object.WordWrap,
                                                        object.LineSpacing));
        item.Rect = QRectF(object.Left, object.Top, object.Width, height);
        item.Font = object.Font;
        item.Align = object.Align;
        item.VAlign = object.VAlign;
        item.WordWrap = object.WordWrap;
        item.Shrink = object.Shrink;
        item.LineSpacing = object.LineSpacing;
        item.Padding = object.Padding;
        item.Frame = object.Frame;
        item.Fill = object.Fill;
        item.Name = object.Name;
        // Keeps the text with its marks, so that page numbers can be filled in again when more
        // pages are appended later.
        if (item.Text.contains(kPageMark) || item.Text.contains(kTotalPagesMark))
            item.PageTemplate = item.Text;
        items.push_back(std::move(item));
        return height;
    }

    static void AddPicture(const TReportPicture& object, std::vector<TPreparedItem>& items) {
        TPreparedPicture item;
        item.Rect = QRectF(object.Left, object.Top, object.Width, object.Height);
        item.Image = object.Image();
        item.KeepAspect = object.KeepAspect;
        item.Center = object.Center;
        item.Modules = object.Modules;
        item.Frame = object.Frame;
        item.Name = object.Name;
        items.push_back(std::move(item));
    }

    static void AddLine(const TReportLine& object, std::vector<TPreparedItem>& items) {
        TPreparedLine item;
        item.From = QPointF(object.Left, object.Top);
        item.To = QPointF(object.Left + object.Width, object.Top + object.Height);
        item.Width = object.LineWidth;
        item.Color = object.Color;
        item.Name = object.Name;
        items.push_back(std::move(item));
    }

    void Place(LaidBand laid) {
        // Breaks the page when the band would pass the content bottom: with the cursor at 265 and
        // a limit of 272, a band of 10 moves on. On a page whose body is still empty it is placed
        // anyway, since a band taller than the page would not fit on the next one either. The
        // framing_ test keeps the footer printed by EndPage from causing a break of its own.
        if (!framing_ && !template_.Page.Endless() && cursor_ > bodyStart_ &&
            cursor_ + laid.Height > ContentBottom()) {
            EndPage();
            StartPage(false);
        }
        const QPointF offset(template_.Page.MarginLeft, cursor_);
        // Fetched after the possible break, because the band belongs on the new last page.
        TPreparedPage& page = pages_.Page(pages_.Count() - 1);
        for (TPreparedItem& item : laid.Items) {
            Translate(item, offset);
            page.Items.push_back(std::move(item));
        }
        cursor_ += laid.Height;
    }

    TReport& report_;
    TReportTemplate& template_;
    TPreparedPages& pages_;
    TDateTime now_;
    // Distance in millimetres from the top of the page to where the next band goes.
    double cursor_ = 0;
    double bodyStart_ = 0;
    bool framing_ = false; // laying out the title, page header or footer: no page break
    int line_ = 0;
};

// Numbers the whole collection, earlier pages included, always starting from the text that still
// has its marks. If 3 pages are appended to 2, the first page changes from "1/2" to "1/5" and the
// first new one reads "3/5".
void ResolvePageNumbers(TPreparedPages& pages) {
    const QString total = QString::number(pages.Count());
    for (int i = 0; i < pages.Count(); ++i) {
        const QString number = QString::number(i + 1);
        for (TPreparedItem& item : pages.Page(i).Items)
            if (auto* text = std::get_if<TPreparedText>(&item);
                text && !text->PageTemplate.isEmpty()) {
                text->Text = text->PageTemplate;
                text->Text.replace(kPageMark, number).replace(kTotalPagesMark, total);
            }
    }
}

// Relative picture names are resolved against the template's base folder. Every place where a
// template holds a band must be listed here, or pictures in that band are not read from their
// files.
void LoadPictureFiles(TReportTemplate& t) {
    auto loadBand = [&t](TReportBand* band) {
        for (; band; band = band->Child.get())
            for (const auto& object : band->Objects)
                if (auto* picture = dynamic_cast<TReportPicture*>(object.get());
                    picture && !picture->FileName.isEmpty()) {
                    const QString path = QDir(t.BaseFolder).filePath(picture->FileName);
                    picture->SetImage(QImage(path));
                }
    };
    for (TReportBand* band :
         {t.Title.get(), t.PageHeader.get(), t.PageFooter.get(), t.Summary.get()})
        loadBand(band);
    for (const TDataSection& section : t.Sections) {
        for (TReportBand* band : {section.Header.get(), section.Data.get(), section.Footer.get()})
            loadBand(band);
        for (const TReportGroup& group : section.Groups) {
            loadBand(group.Header.get());
            loadBand(group.Footer.get());
        }
    }
}

} // namespace

void SetReportUi(TReportUi* ui) {
    installedUi = ui;
}
TReportUi* ReportUi() {
    return installedUi;
}

TReport::TReport() = default;
TReport::~TReport() = default;

namespace {

// Templates read from files, parsed once per process: every load gets its own copy, and a
// file changed on disk (time or size) is read again.
class TTemplateCache {
public:
    std::unique_ptr<TReportTemplate> Load(const std::string& fileName) {
        const QFileInfo info(QString::fromStdString(fileName));
        const QString key = info.absoluteFilePath();
        // With an error code these calls do not throw. A file that has since been deleted no
        // longer matches its entry, so the open below fails and reports it as EReportError. Both
        // values are taken before reading, so a change made during the read is noticed at the next
        // load.
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(fileName, error);
        const auto size = std::filesystem::file_size(fileName, error);
        // Held through parsing and cloning, so two threads asking for the same file parse it once
        // and no entry is replaced while it is being copied.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.Modified != modified || it->second.Size != size) {
            std::ifstream in(fileName, std::ios::binary);
            if (!in)
                throw EReportError("Não foi possível abrir o modelo de relatório \"" + fileName +
                                   "\".");
            std::ostringstream text;
            text << in.rdbuf();
            auto parsed = TReportTemplate::Parse(text.str(), info.absolutePath());
            LoadPictureFiles(*parsed);
            // Stored only after parsing and picture loading succeed; an error leaves the earlier
            // entry as it was.
            it = entries_.insert_or_assign(key, TEntry{modified, size, std::move(parsed)}).first;
        }
        // A copy is needed because before-print handlers change the template they are given;
        // sharing the cached one would carry those changes into other reports.
        return it->second.Template->Clone();
    }

private:
    struct TEntry {
        std::filesystem::file_time_type Modified;
        std::uintmax_t Size = 0;
        std::unique_ptr<TReportTemplate> Template;
    };
    std::mutex mutex_;
    std::map<QString, TEntry> entries_;
};

TTemplateCache& TemplateCache() {
    static TTemplateCache cache;
    return cache;
}

} // namespace

void TReport::LoadFromFile(const std::string& fileName) {
    // If loading throws, neither the template nor the file name has changed yet.
    template_ = TemplateCache().Load(fileName);
    fileName_ = fileName;
}

// Pictures named in the text are looked up from the current directory, as there is no template
// file to start from. The new template replaces the old one only once it has loaded completely.
void TReport::LoadFromText(const std::string& text) {
    auto loaded = TReportTemplate::Parse(text, QDir::currentPath());
    LoadPictureFiles(*loaded);
    template_ = std::move(loaded);
    fileName_.clear();
}

TReportTemplate& TReport::Template() {
    if (!template_)
        throw EReportError("Nenhum modelo de relatório carregado.");
    return *template_;
}

// A null dataset removes the binding, so the map never holds null pointers.
void TReport::SetDataSet(const std::string& name, TReportDataSet* dataSet) {
    if (dataSet)
        dataSets_[Key(name)] = dataSet;
    else
        dataSets_.erase(Key(name));
}

void TReport::ClearDataSets() {
    dataSets_.clear();
}

TReportDataSet* TReport::DataSet(const std::string& name) const {
    const auto it = dataSets_.find(Key(name));
    return it == dataSets_.end() ? nullptr : it->second;
}

void TReport::SetVariable(const std::string& name, const std::string& value) {
    variables_[Key(name)] = value;
}

std::string TReport::Variable(const std::string& name) const {
    std::string value;
    if (const auto it = variables_.find(Key(name)); it != variables_.end()) {
        value = it->second;
    } else if (template_) {
        // The loop does not stop at a match, so the last of several template variables with the
        // same name counts.
        for (const auto& [variable, text] : template_->Variables)
            if (SameText(variable, Trim(name)))
                value = text;
    }
    // The trimmed copy serves only to recognise a quoted literal; an unquoted value is returned
    // with its blanks. In a literal two quotes stand for one: 'It''s' prints It's. An unknown name
    // gives an empty text.
    const std::string trimmed = Trim(value);
    if (trimmed.size() >= 2 && trimmed.front() == '\'' && trimmed.back() == '\'')
        return StringReplaceAll(trimmed.substr(1, trimmed.size() - 2), "''", "'");
    return value;
}

TReportComponent* TReport::FindObject(const std::string& name) const {
    return template_ ? template_->Find(name) : nullptr;
}

bool TReport::PrepareReport(bool clearLastReport) {
    TReportTemplate& t = Template();
    // Laid out aside, so that an error (from a dataset or the handler) keeps the earlier pages.
    TPreparedPages pages = clearLastReport ? TPreparedPages() : pages_;
    TReportLayout(*this, t, pages).Run();
    // Has to wait until the layout is finished, since the total includes every page, also those
    // kept from earlier preparations.
    ResolvePageNumbers(pages);
    pages_ = std::move(pages);
    // The layout begins by adding a page, so a report without any rows still answers true.
    return !pages_.Empty();
}

bool TReport::Print() {
    std::function<bool(QPrinter&)> dialog;
    if (PrintOptions.ShowDialog) {
        TReportUi* ui = ReportUi();
        // Checked before printing begins, so a missing dialog raises an error instead of printing
        // without asking.
        if (!ui)
            throw EReportError("O diálogo de impressão não está disponível.");
        dialog = [ui](QPrinter& printer) { return ui->PrintDialog(printer); };
    }
    return PrintPages(pages_, PrintOptions, dialog);
}

void TReport::ExportPdf(const std::string& fileName) const {
    WritePdf(pages_, fileName, PdfMetadata);
}

void TReport::ShowPreview() {
    TReportUi* ui = ReportUi();
    if (!ui)
        throw EReportError("A pré-visualização do relatório não está disponível.");
    ui->Preview(*this);
}
