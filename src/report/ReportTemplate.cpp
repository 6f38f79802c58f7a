/*
 * Reads a report template from JSON text into a tree of bands and objects, looks components up by
 * name and makes deep copies of the tree. Parsing goes downwards from the root to bands, then to
 * their objects, fonts, frames and formats, with each level checking its keys before reading them.
 * A `where` text is passed along and refined on the way, so an error names the element at fault.
 * The first problem stops the parse with an EReportError, and the half-built tree is released by
 * its owning pointers.
 */
#include "ReportTemplate.h"

#include "ReportError.h"
#include "platform/StrUtils.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

using json = nlohmann::json;

namespace {

// Marked noreturn because ParseObject ends with a call to it and has no return value after that.
[[noreturn]] void Fail(const std::string& reason) {
    throw EReportError("Modelo de relatório inválido: " + reason);
}

// Every key of an element must be one the element knows, so that a misspelt key is reported
// instead of being silently ignored.
void CheckKeys(const json& element, std::initializer_list<const char*> known,
               const std::string& where) {
    // The type test comes first because asking an iterator for its key throws the JSON library's
    // own exception on anything but an object.
    if (!element.is_object())
        Fail(where + " deve ser um objeto");
    for (auto it = element.begin(); it != element.end(); ++it) {
        bool found = false;
        for (const char* key : known)
            found = found || it.key() == key;
        if (!found)
            Fail("chave desconhecida \"" + it.key() + "\" em " + where);
    }
}

double Number(const json& element, const char* key, double fallback, const std::string& where) {
    // The key must be known to exist before element[key], since reading a missing key of a const
    // object is undefined in this library. A missing key gives the fallback, but a key of the
    // wrong type is an error: "10" in quotes is refused, while the integer 10 is converted.
    if (!element.contains(key))
        return fallback;
    if (!element[key].is_number())
        Fail("\"" + std::string(key) + "\" em " + where + " deve ser um número");
    return element[key].get<double>();
}

bool Flag(const json& element, const char* key, bool fallback, const std::string& where) {
    if (!element.contains(key))
        return fallback;
    // Only true and false are accepted; 0, 1 and null fail.
    if (!element[key].is_boolean())
        Fail("\"" + std::string(key) + "\" em " + where + " deve ser true ou false");
    return element[key].get<bool>();
}

std::string Text(const json& element, const char* key, const std::string& fallback,
                 const std::string& where) {
    if (!element.contains(key))
        return fallback;
    if (!element[key].is_string())
        Fail("\"" + std::string(key) + "\" em " + where + " deve ser um texto");
    return element[key].get<std::string>();
}

QColor Color(const json& element, const char* key, const QColor& fallback,
             const std::string& where) {
    if (!element.contains(key))
        return fallback;
    // Text reports a value that is not a string; Qt then reads the colour, so both "#FF0000" and
    // "red" work. The fallback is returned without a check, which lets ParseText use an invalid
    // QColor for a missing fill.
    QColor color(QString::fromStdString(Text(element, key, "", where)));
    if (!color.isValid())
        Fail("cor inválida em " + where);
    return color;
}

// Dataset."Field" or Dataset.Field, with or without the surrounding brackets.
bool SplitFieldReference(std::string reference, std::string& dataSet, std::string& field) {
    reference = Trim(reference);
    // For example, [Clientes."Nome"] loses its brackets here and is then split into Clientes and
    // Nome.
    if (reference.size() >= 2 && reference.front() == '[' && reference.back() == ']')
        reference = Trim(reference.substr(1, reference.size() - 2));
    // The first dot separates the two parts, so A.B.C means field B.C of dataset A. A reference
    // starting with a dot has no dataset and is refused.
    const auto dot = reference.find('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    dataSet = Trim(reference.substr(0, dot));
    field = Trim(reference.substr(dot + 1));
    // Quotes come off only as a pair; a single one stays part of the field name. The outputs may
    // already be written when the result is false, so callers must test it before using them.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
    return !field.empty();
}

TReportFont ParseFont(const json& element, const std::string& where) {
    TReportFont font;
    // Without a "font" key the defaults are those of TReportFont itself. Once the key is there,
    // missing parts take the values given below, such as Arial and 10.
    if (!element.contains("font"))
        return font;
    const json& f = element["font"];
    const std::string fontWhere = "font de " + where;
    CheckKeys(f, {"name", "size", "bold", "italic", "underline", "color"}, fontWhere);
    font.Name = QString::fromStdString(Text(f, "name", "Arial", fontWhere));
    font.Size = Number(f, "size", 10, fontWhere);
    if (font.Size <= 0)
        Fail("tamanho de fonte inválido em " + where);
    font.Bold = Flag(f, "bold", false, fontWhere);
    font.Italic = Flag(f, "italic", false, fontWhere);
    font.Underline = Flag(f, "underline", false, fontWhere);
    font.Color = Color(f, "color", Qt::black, fontWhere);
    return font;
}

TReportFrame ParseFrame(const json& element, const std::string& where) {
    TReportFrame frame;
    if (!element.contains("frame"))
        return frame;
    const json& f = element["frame"];
    // The short form "all" turns on the four sides and keeps TReportFrame's own width and colour.
    if (f.is_string()) {
        const std::string sides = f.get<std::string>();
        if (sides != "all")
            Fail("\"frame\" em " + where + " deve ser \"all\" ou um objeto");
        frame.Left = frame.Top = frame.Right = frame.Bottom = true;
        return frame;
    }
    const std::string frameWhere = "frame de " + where;
    CheckKeys(f, {"left", "top", "right", "bottom", "all", "width", "color"}, frameWhere);
    // "all" is only the fallback for each side, so a side given by name wins: all true with top
    // false draws left, right and bottom.
    const bool all = Flag(f, "all", false, frameWhere);
    frame.Left = Flag(f, "left", all, frameWhere);
    frame.Top = Flag(f, "top", all, frameWhere);
    frame.Right = Flag(f, "right", all, frameWhere);
    frame.Bottom = Flag(f, "bottom", all, frameWhere);
    frame.Width = Number(f, "width", 0.2, frameWhere);
    frame.Color = Color(f, "color", Qt::black, frameWhere);
    return frame;
}

TDisplayFormat ParseFormat(const json& element, const std::string& where) {
    TDisplayFormat format;
    if (!element.contains("format"))
        return format;
    const json& f = element["format"];
    const std::string formatWhere = "format de " + where;
    CheckKeys(f, {"kind", "pattern", "decimals"}, formatWhere);
    // An element without a format may leave the key out, but a format object must have a kind: the
    // missing value matches no branch and ends in Fail.
    const std::string kind = Text(f, "kind", "", formatWhere);
    if (kind == "number")
        format.Type = TDisplayFormat::Kind::Number;
    else if (kind == "money")
        format.Type = TDisplayFormat::Kind::Money;
    else if (kind == "date")
        format.Type = TDisplayFormat::Kind::Date;
    else
        Fail("\"kind\" em " + formatWhere + " deve ser number, money ou date");
    format.Pattern = Text(f, "pattern", "", formatWhere);
    // The number is cut to an integer, so 2.9 counts as 2 decimals.
    format.Decimals = static_cast<int>(Number(f, "decimals", 2, formatWhere));
    // Money is the one kind that may come without a pattern; number and date need one.
    if (format.Type != TDisplayFormat::Kind::Money && format.Pattern.empty())
        Fail("\"pattern\" em " + formatWhere + " é obrigatório");
    return format;
}

// Reads the part shared by texts, pictures and lines. Each caller runs CheckKeys first, with these
// six keys in its own list.
void ParseGeometry(const json& element, TReportObject& object, const std::string& where) {
    object.Name = Text(element, "name", "", where);
    object.Visible = Flag(element, "visible", true, where);
    object.Left = Number(element, "left", 0, where);
    object.Top = Number(element, "top", 0, where);
    object.Width = Number(element, "width", 0, where);
    object.Height = Number(element, "height", 0, where);
}

std::unique_ptr<TReportObject> ParseText(const json& element, const std::string& where) {
    // This list and the reads below belong together: a new property has to be added in both
    // places, or templates that use it are refused as having an unknown key. "type" is listed
    // although ParseObject has already read it.
    CheckKeys(element,
              {"type", "name", "visible", "left", "top", "width", "height", "text", "font", "align",
               "valign", "wordWrap", "grow", "shrink", "lineSpacing", "padding", "frame", "fill",
               "format"},
              where);
    auto text = std::make_unique<TReportText>();
    ParseGeometry(element, *text, where);
    text->Text = QString::fromStdString(Text(element, "text", "", where));
    text->Font = ParseFont(element, where);
    // The comparison is exact, so "Left" with a capital is an error, while a missing key means
    // left.
    const std::string align = Text(element, "align", "left", where);
    if (align == "left")
        text->Align = THorizontalAlign::Left;
    else if (align == "center")
        text->Align = THorizontalAlign::Center;
    else if (align == "right")
        text->Align = THorizontalAlign::Right;
    else if (align == "justify")
        text->Align = THorizontalAlign::Justify;
    else
        Fail("\"align\" em " + where + " deve ser left, center, right ou justify");
    const std::string valign = Text(element, "valign", "top", where);
    if (valign == "top")
        text->VAlign = TVerticalAlign::Top;
    else if (valign == "center")
        text->VAlign = TVerticalAlign::Center;
    else if (valign == "bottom")
        text->VAlign = TVerticalAlign::Bottom;
    else
        Fail("\"valign\" em " + where + " deve ser top, center ou bottom");
    text->WordWrap = Flag(element, "wordWrap", true, where);
    text->Grow = Flag(element, "grow", false, where);
    text->Shrink = Flag(element, "shrink", false, where);
    text->LineSpacing = Number(element, "lineSpacing", 0, where);
    text->Padding = Number(element, "padding", 0.5, where);
    text->Frame = ParseFrame(element, where);
    text->Fill = Color(element, "fill", QColor(), where);
    text->Format = ParseFormat(element, where);
    return text;
}

std::unique_ptr<TReportObject> ParsePicture(const json& element, const std::string& where) {
    CheckKeys(element,
              {"type", "name", "visible", "left", "top", "width", "height", "field", "file",
               "keepAspect", "center", "modules", "frame"},
              where);
    auto picture = std::make_unique<TReportPicture>();
    ParseGeometry(element, *picture, where);
    // The reference is split only when the key exists, straight into the picture's DataSet and
    // Field. A picture without "field" passes, and "file" is read whether or not a field was
    // given.
    if (element.contains("field") &&
        !SplitFieldReference(Text(element, "field", "", where), picture->DataSet, picture->Field))
        Fail("\"field\" em " + where + " deve ser Dataset.\"Campo\"");
    picture->FileName = QString::fromStdString(Text(element, "file", "", where));
    picture->KeepAspect = Flag(element, "keepAspect", true, where);
    picture->Center = Flag(element, "center", true, where);
    picture->Modules = Flag(element, "modules", false, where);
    picture->Frame = ParseFrame(element, where);
    return picture;
}

std::unique_ptr<TReportObject> ParseLine(const json& element, const std::string& where) {
    // A line has its own "lineWidth" and "color" and takes no "frame", which would be reported as
    // an unknown key.
    CheckKeys(element,
              {"type", "name", "visible", "left", "top", "width", "height", "lineWidth", "color"},
              where);
    auto line = std::make_unique<TReportLine>();
    ParseGeometry(element, *line, where);
    line->LineWidth = Number(element, "lineWidth", 0.2, where);
    line->Color = Color(element, "color", Qt::black, where);
    return line;
}

std::unique_ptr<TReportObject> ParseObject(const json& element, const std::string& where) {
    if (!element.is_object())
        Fail("objeto de " + where + " deve ser um objeto");
    const std::string type = Text(element, "type", "", where);
    const std::string name = Text(element, "name", "", where);
    // The label for later messages uses the name when there is one, as in objeto "total". An
    // unnamed text in a masterData band becomes "objeto text de banda masterData".
    const std::string objectWhere =
        name.empty() ? "objeto " + type + " de " + where : "objeto \"" + name + "\"";
    if (type == "text")
        return ParseText(element, objectWhere);
    if (type == "picture")
        return ParsePicture(element, objectWhere);
    if (type == "line")
        return ParseLine(element, objectWhere);
    Fail("tipo de objeto \"" + type + "\" desconhecido em " + where);
}

// Declared ahead to hold the default for extraKeys, which the definition may not repeat. Band
// kinds without keys of their own call it with three arguments.
std::unique_ptr<TReportBand> ParseBand(const json& element, TBandKind kind,
                                       const std::string& where,
                                       std::initializer_list<const char*> extraKeys = {});

void CheckBandKeys(const json& element, const std::string& where,
                   std::initializer_list<const char*> extraKeys) {
    // A vector is used because an initializer_list cannot be extended. It holds plain pointers,
    // which is fine for the string literals passed in, as they live as long as the program.
    std::vector<const char*> keys = {"type",    "name",    "visible",    "height",
                                     "objects", "printIf", "printIfNot", "child"};
    keys.insert(keys.end(), extraKeys.begin(), extraKeys.end());
    if (!element.is_object())
        Fail(where + " deve ser um objeto");
    for (auto it = element.begin(); it != element.end(); ++it) {
        bool found = false;
        for (const char* key : keys)
            found = found || it.key() == key;
        if (!found)
            Fail("chave desconhecida \"" + it.key() + "\" em " + where);
    }
}

std::unique_ptr<TReportBand> ParseBand(const json& element, TBandKind kind,
                                       const std::string& where,
                                       std::initializer_list<const char*> extraKeys) {
    // The check precedes all reads, so the rest of the function can count on having an object. The
    // extra keys are only accepted here; reading them is up to the caller.
    CheckBandKeys(element, where, extraKeys);
    auto band = std::make_unique<TReportBand>();
    band->Kind = kind;
    band->Name = Text(element, "name", "", where);
    // Once the band's name is known it replaces the general label in the messages about its
    // contents.
    const std::string bandWhere = band->Name.empty() ? where : "banda \"" + band->Name + "\"";
    band->Visible = Flag(element, "visible", true, bandWhere);
    band->Height = Number(element, "height", 0, bandWhere);
    band->PrintIf = QString::fromStdString(Text(element, "printIf", "", bandWhere));
    band->PrintIfNot = QString::fromStdString(Text(element, "printIfNot", "", bandWhere));
    if (element.contains("objects")) {
        if (!element["objects"].is_array())
            Fail("\"objects\" em " + bandWhere + " deve ser uma lista");
        for (const json& object : element["objects"])
            band->Objects.push_back(ParseObject(object, bandWhere));
    }
    // The call is recursive, so a child may have a child of its own, to any depth. Children get no
    // extra keys: a "dataset" inside one is an error.
    if (element.contains("child"))
        band->Child = ParseBand(element["child"], TBandKind::Child, "filha de " + bandWhere);
    return band;
}

TDataSection ParseDataSection(const json& element, const std::string& where) {
    TDataSection section;
    // Runs first because it checks the whole element, including the four keys that belong to the
    // section and not to the band.
    section.Data =
        ParseBand(element, TBandKind::MasterData, where, {"dataset", "header", "footer", "groups"});
    section.DataSet = Text(element, "dataset", "", where);
    if (element.contains("header"))
        section.Header = ParseBand(element["header"], TBandKind::Header, "cabeçalho de " + where);
    if (element.contains("footer"))
        section.Footer = ParseBand(element["footer"], TBandKind::Footer, "rodapé de " + where);
    if (element.contains("groups")) {
        if (!element["groups"].is_array())
            Fail("\"groups\" em " + where + " deve ser uma lista");
        for (const json& g : element["groups"]) {
            const std::string groupWhere = "grupo de " + where;
            CheckKeys(g, {"condition", "header", "footer"}, groupWhere);
            TReportGroup group;
            group.Condition = Text(g, "condition", "", groupWhere);
            // A condition made only of blanks counts as missing. The trimmed text serves for this
            // test alone; the condition is stored as written.
            if (Trim(group.Condition).empty())
                Fail("\"condition\" é obrigatória em " + groupWhere);
            if (g.contains("header"))
                group.Header =
                    ParseBand(g["header"], TBandKind::GroupHeader, "cabeçalho de " + groupWhere);
            if (g.contains("footer"))
                group.Footer =
                    ParseBand(g["footer"], TBandKind::GroupFooter, "rodapé de " + groupWhere);
            // The group owns its bands through unique pointers, so it can be moved into the list
            // but not copied. Groups keep the order of the file.
            section.Groups.push_back(std::move(group));
        }
    }
    return section;
}

void ParsePage(const json& element, TReportPageSetup& page) {
    const std::string where = "\"page\"";
    CheckKeys(element, {"width", "height", "margins"}, where);
    // The fallbacks are the page's present values, so a key left out keeps the default of
    // TReportPageSetup. A height of 0 is accepted, but a width of 0 is not.
    page.Width = Number(element, "width", page.Width, where);
    page.Height = Number(element, "height", page.Height, where);
    if (page.Width <= 0 || page.Height < 0)
        Fail("tamanho de página inválido");
    if (element.contains("margins")) {
        const json& m = element["margins"];
        // A single number sets the four margins alike; an object may name just some of them and
        // leaves the others as they were.
        if (m.is_number()) {
            page.MarginLeft = page.MarginTop = page.MarginRight = page.MarginBottom =
                m.get<double>();
        } else {
            CheckKeys(m, {"left", "top", "right", "bottom"}, "\"margins\"");
            page.MarginLeft = Number(m, "left", page.MarginLeft, "\"margins\"");
            page.MarginTop = Number(m, "top", page.MarginTop, "\"margins\"");
            page.MarginRight = Number(m, "right", page.MarginRight, "\"margins\"");
            page.MarginBottom = Number(m, "bottom", page.MarginBottom, "\"margins\"");
        }
    }
}

void SetSingleBand(std::unique_ptr<TReportBand>& slot, std::unique_ptr<TReportBand> band,
                   const std::string& type) {
    // The band arrives already parsed, so an error inside a second title is reported before the
    // fact that it is a duplicate.
    if (slot)
        Fail("mais de uma banda " + type);
    slot = std::move(band);
}

void ParseBands(const json& bands, TReportTemplate& report) {
    if (!bands.is_array())
        Fail("\"bands\" deve ser uma lista");
    for (const json& band : bands) {
        if (!band.is_object())
            Fail("cada banda deve ser um objeto");
        // The type is read before the kind is known, so a wrong value here is reported simply
        // under "banda". Of the types below, masterData may appear many times and adds a section
        // in file order; the others may appear once each.
        const std::string type = Text(band, "type", "", "banda");
        const std::string where = "banda " + type;
        if (type == "reportTitle")
            SetSingleBand(report.Title, ParseBand(band, TBandKind::ReportTitle, where), type);
        else if (type == "pageHeader")
            SetSingleBand(report.PageHeader, ParseBand(band, TBandKind::PageHeader, where), type);
        else if (type == "pageFooter")
            SetSingleBand(report.PageFooter, ParseBand(band, TBandKind::PageFooter, where), type);
        else if (type == "reportSummary")
            SetSingleBand(report.Summary, ParseBand(band, TBandKind::ReportSummary, where), type);
        else if (type == "masterData")
            report.Sections.push_back(ParseDataSection(band, where));
        else
            Fail("tipo de banda \"" + type + "\" desconhecido");
    }
}

TReportComponent* FindIn(TReportBand* band, const std::string& name) {
    // A null band ends the loop at once, so callers can pass optional bands untested. Each band is
    // compared before its objects, and its child comes after both; the first match wins. The
    // pointer returned still belongs to the tree.
    for (; band; band = band->Child.get()) {
        if (SameText(band->Name, name))
            return band;
        for (const auto& object : band->Objects)
            if (SameText(object->Name, name))
                return object.get();
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TReportTemplate> TReportTemplate::Parse(const std::string& text,
                                                        const QString& baseFolder) {
    json root;
    try {
        // The arguments mean no callback, exceptions on errors and comments allowed in the
        // template. The library's exception is turned into EReportError below, so callers deal
        // with one type.
        root = json::parse(text, nullptr, true, true);
    } catch (const json::exception& e) { // a syntax error, or a number too large to hold
        Fail(std::string("JSON ilegível (") + e.what() + ")");
    }
    CheckKeys(root, {"name", "page", "variables", "bands"}, "o modelo");
    auto report = std::make_unique<TReportTemplate>();
    report->BaseFolder = baseFolder;
    report->Name = Text(root, "name", "", "o modelo");
    if (root.contains("page"))
        ParsePage(root["page"], report->Page);
    if (root.contains("variables")) {
        const json& variables = root["variables"];
        if (!variables.is_object())
            Fail("\"variables\" deve ser um objeto");
        // The library keeps object keys sorted by default, so Variables ends up in key order and
        // not in the order of the file.
        for (auto it = variables.begin(); it != variables.end(); ++it) {
            if (!it.value().is_string())
                Fail("a variável \"" + it.key() + "\" deve ser um texto");
            report->Variables.emplace_back(it.key(), it.value().get<std::string>());
        }
    }
    // A template without bands is valid and gives a report with no bands or sections.
    if (root.contains("bands"))
        ParseBands(root["bands"], *report);
    return report;
}

TReportComponent* TReportTemplate::Find(const std::string& name) const {
    // Components without a name have an empty Name, so a blank search would otherwise stop at the
    // first of them.
    if (Trim(name).empty())
        return nullptr;
    // The search order settles duplicate names: these four bands first, then each section with its
    // header, data and footer ahead of its groups. A name used in both the title and a section
    // finds the one in the title.
    for (TReportBand* band : {Title.get(), PageHeader.get(), PageFooter.get(), Summary.get()})
        if (TReportComponent* found = FindIn(band, name))
            return found;
    for (const TDataSection& section : Sections) {
        for (TReportBand* band : {section.Header.get(), section.Data.get(), section.Footer.get()})
            if (TReportComponent* found = FindIn(band, name))
                return found;
        for (const TReportGroup& group : section.Groups)
            for (TReportBand* band : {group.Header.get(), group.Footer.get()})
                if (TReportComponent* found = FindIn(band, name))
                    return found;
    }
    return nullptr;
}

namespace {

std::unique_ptr<TReportBand> CloneBand(const std::unique_ptr<TReportBand>& band) {
    // Optional bands stay null in the copy. Together with TReportBand::Clone this walks down the
    // chain of children.
    return band ? band->Clone() : nullptr;
}

} // namespace

std::unique_ptr<TReportBand> TReportBand::Clone() const {
    auto copy = std::make_unique<TReportBand>();
    // Members are copied one by one because the objects and the child are owned by unique
    // pointers. A field added to TReportBand has to be added here too, or clones lose it without
    // any error.
    copy->Name = Name;
    copy->Visible = Visible;
    copy->Kind = Kind;
    copy->Height = Height;
    copy->PrintIf = PrintIf;
    copy->PrintIfNot = PrintIfNot;
    for (const auto& object : Objects)
        copy->Objects.push_back(object->Clone());
    copy->Child = CloneBand(Child);
    return copy;
}

std::unique_ptr<TReportTemplate> TReportTemplate::Clone() const {
    // The copy shares no band or object with the original, so changing one leaves the other alone.
    // Pointers obtained from Find on the original do not lead into the copy; look the name up
    // again there.
    auto copy = std::make_unique<TReportTemplate>();
    copy->Name = Name;
    copy->Page = Page;
    copy->Variables = Variables;
    copy->BaseFolder = BaseFolder;
    copy->Title = CloneBand(Title);
    copy->PageHeader = CloneBand(PageHeader);
    copy->PageFooter = CloneBand(PageFooter);
    copy->Summary = CloneBand(Summary);
    for (const TDataSection& section : Sections) {
        TDataSection s;
        s.DataSet = section.DataSet;
        s.Data = CloneBand(section.Data);
        s.Header = CloneBand(section.Header);
        s.Footer = CloneBand(section.Footer);
        for (const TReportGroup& group : section.Groups)
            s.Groups.push_back({group.Condition, CloneBand(group.Header), CloneBand(group.Footer)});
        // Moved because a section owns its bands; s is a fresh object on each turn of the loop.
        copy->Sections.push_back(std::move(s));
    }
    return copy;
}
