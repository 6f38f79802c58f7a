#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The parts of a report template (see README.md for the file format). Positions and sizes
// are millimetres, font sizes points. Every band and object may carry a name; the
// before-print handler finds them by it and may change them while the report is prepared.

struct TReportFont {
    QString Name = "Arial";
    double Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor Color = Qt::black;
};

struct TReportFrame {
    bool Left = false;
    bool Top = false;
    bool Right = false;
    bool Bottom = false;
    double Width = 0.2;
    QColor Color = Qt::black;
    bool Any() const { return Left || Top || Right || Bottom; }
};

// How the values of field references are written into a text.
struct TDisplayFormat {
    enum class Kind { Plain, Number, Money, Date };
    Kind Type = Kind::Plain;
    std::string Pattern; // FormatFloat mask (Number) or FormatDateTime pattern (Date)
    int Decimals = 2;    // Money
};

enum class THorizontalAlign { Left, Center, Right, Justify };
enum class TVerticalAlign { Top, Center, Bottom };

class TReportComponent {
public:
    virtual ~TReportComponent() = default;
    std::string Name;
    bool Visible = true;
};

class TReportObject : public TReportComponent {
public:
    virtual std::unique_ptr<TReportObject> Clone() const = 0;
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};

class TReportText : public TReportObject {
public:
    std::unique_ptr<TReportObject> Clone() const override {
        return std::make_unique<TReportText>(*this);
    }
    QString Text; // with [references], see README.md
    TReportFont Font;
    THorizontalAlign Align = THorizontalAlign::Left;
    TVerticalAlign VAlign = TVerticalAlign::Top;
    bool WordWrap = true;
    bool Grow = false;      // height follows the text
    bool Shrink = false;    // a line wider than the box is drawn narrower, never cut
    double LineSpacing = 0; // extra space between lines, millimetres
    double Padding = 0.5;
    TReportFrame Frame;
    QColor Fill; // invalid: transparent
    TDisplayFormat Format;
};

class TReportPicture : public TReportObject {
public:
    std::unique_ptr<TReportObject> Clone() const override {
        return std::make_unique<TReportPicture>(*this);
    }
    std::string DataSet; // picture from a field: the dataset and column
    std::string Field;
    QString FileName; // or from a file (relative to the template's folder)
    bool KeepAspect = true;
    bool Center = true;
    // Every dark pixel drawn as a filled square (QR codes): sharp at any resolution.
    bool Modules = false;
    TReportFrame Frame;

    // The picture that is printed; code may set it from the before-print handler.
    void SetImage(const QImage& image) { image_ = image; }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

// A straight line from (Left, Top) to (Left + Width, Top + Height).
class TReportLine : public TReportObject {
public:
    std::unique_ptr<TReportObject> Clone() const override {
        return std::make_unique<TReportLine>(*this);
    }
    double LineWidth = 0.2;
    QColor Color = Qt::black;
};

enum class TBandKind {
    ReportTitle,
    PageHeader,
    PageFooter,
    ReportSummary,
    Header,      // before the first row of a data band
    GroupHeader, // when a group value changes
    MasterData,  // once per row
    GroupFooter,
    Footer, // after the last row of a data band
    Child   // right after its parent band
};

class TReportBand : public TReportComponent {
public:
    TBandKind Kind = TBandKind::MasterData;
    double Height = 0;
    // A text with references: the band prints only when it gives something other than
    // blanks, "0" or the text of PrintIfNot (and its child follows as usual).
    QString PrintIf;
    QString PrintIfNot;
    std::vector<std::unique_ptr<TReportObject>> Objects;
    std::unique_ptr<TReportBand> Child;

    std::unique_ptr<TReportBand> Clone() const;
};

struct TReportGroup {
    std::string Condition; // a reference: Dataset."Field", a variable, ...
    std::unique_ptr<TReportBand> Header;
    std::unique_ptr<TReportBand> Footer;
};

// A data band with its header, footer and groups. Without a dataset name the band prints
// once; with a name that is not bound it prints nothing.
struct TDataSection {
    std::string DataSet;
    std::unique_ptr<TReportBand> Data;
    std::unique_ptr<TReportBand> Header;
    std::unique_ptr<TReportBand> Footer;
    std::vector<TReportGroup> Groups; // outermost first
};

struct TReportPageSetup {
    double Width = 210;
    double Height = 297; // 0: endless, the page is as high as its content
    double MarginLeft = 10;
    double MarginTop = 10;
    double MarginRight = 10;
    double MarginBottom = 10;
    bool Endless() const { return Height <= 0; }
};

class TReportTemplate {
public:
    // Raises EReportError with the reason when the text is not a valid template.
    static std::unique_ptr<TReportTemplate> Parse(const std::string& text,
                                                  const QString& baseFolder);

    std::string Name;
    TReportPageSetup Page;
    std::vector<std::pair<std::string, std::string>> Variables;
    QString BaseFolder; // where picture files are looked up

    std::unique_ptr<TReportBand> Title;
    std::unique_ptr<TReportBand> PageHeader;
    std::unique_ptr<TReportBand> PageFooter;
    std::unique_ptr<TReportBand> Summary;
    std::vector<TDataSection> Sections;

    // A band or object by name, ignoring case; nullptr when there is none.
    TReportComponent* Find(const std::string& name) const;

    // A copy that shares nothing that preparation changes (names, visibility, pictures).
    std::unique_ptr<TReportTemplate> Clone() const;
};
