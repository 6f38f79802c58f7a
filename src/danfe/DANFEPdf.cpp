/*
 * Draws prepared report pages into a PDF with libharu. GravarPdfDANFE creates one writer per call,
 * gives it the metadata, then each page in turn, and saves at the end. Items arrive in millimetres
 * measured from the top left, and X and Y turn them into points measured from the bottom left. The
 * drawing methods share the current page and a memory of its fill colour, font and scale, so a
 * page must be open before anything is drawn and a font set before any text is measured. A library
 * error does not interrupt the drawing: the first one is remembered and raised when the file is
 * saved.
 */
#include "danfe/DANFEPdf.h"

#include "platform/Win1252.h"
#include "report/PreparedPages.h"
#include "report/ReportError.h"
#include "report/ReportOutput.h"

#include <QFontMetricsF>

#include <hpdf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// PDF lengths are in points, 72 to the inch, so a page 80 mm wide becomes about 226.8 points.
constexpr double kPontosPorMm = 72.0 / 25.4;
// Liberation Sans Narrow is this much narrower than Liberation Sans.
constexpr double kEscalaNarrow = 82;

struct TErroPdf {
    HPDF_STATUS codigo = HPDF_OK;
};

// libharu calls this on each error with the pointer given to HPDF_New. The first code is kept
// because later ones are often just its consequences.
void AoErrar(HPDF_STATUS codigo, HPDF_STATUS, void* dados) {
    auto* erro = static_cast<TErroPdf*>(dados);
    if (erro->codigo == HPDF_OK)
        erro->codigo = codigo;
}

// The height and ascent of a line of the report's layout font, in points.
struct TMetricas {
    double Altura = 0;
    double Ascendente = 0;
    double Tamanho = 0; // the point size the layout font really has
};

// Measuring goes through Qt's font machinery, so each combination of name, style and size is
// measured once. The returned reference stays valid as the cache grows, since a std::map does not
// move its elements.
const TMetricas& MetricasDe(const TReportFont& fonte) {
    static std::map<std::tuple<QString, bool, bool, double>, TMetricas> cache;
    const auto chave = std::make_tuple(fonte.Name, fonte.Bold, fonte.Italic, fonte.Size);
    auto it = cache.find(chave);
    if (it == cache.end()) {
        const QFont layout = LayoutFont(fonte);
        const QFontMetricsF m(layout);
        // The layout font is sized in pixels at kLayoutDpi; this factor brings its measures to
        // points. At 144 dpi, for instance, it would be 0.5.
        const double paraPontos = 72.0 / kLayoutDpi;
        it = cache
                 .emplace(chave, TMetricas{m.height() * paraPontos, m.ascent() * paraPontos,
                                           layout.pixelSize() * paraPontos})
                 .first;
    }
    return it->second;
}

// Owns one libharu document from creation to release. Pages, fonts and images belong to that
// document, so the handles kept here must not outlive it and are not freed one by one.
class TEscritor {
public:
    TEscritor() : pdf_(HPDF_New(AoErrar, &erro_)) {
        if (pdf_ == nullptr)
            throw EReportError("Não foi possível iniciar a gravação do PDF.");
        // Only the pictures are compressed: a receipt's page text is a few kilobytes, and
        // deflating it would cost more than writing it.
        HPDF_SetCompressionMode(pdf_, HPDF_COMP_IMAGE);
    }
    ~TEscritor() { HPDF_Free(pdf_); }
    // A copy would free the same document twice.
    TEscritor(const TEscritor&) = delete;
    TEscritor& operator=(const TEscritor&) = delete;

    void Metadados(const TPdfMetadata& m) {
        const std::pair<HPDF_InfoType, const QString*> campos[] = {
            {HPDF_INFO_TITLE, &m.Title},     {HPDF_INFO_AUTHOR, &m.Author},
            {HPDF_INFO_SUBJECT, &m.Subject}, {HPDF_INFO_KEYWORDS, &m.Keywords},
            {HPDF_INFO_CREATOR, &m.Creator}, {HPDF_INFO_PRODUCER, &m.Producer}};
        // An empty field is left out of the document instead of being written as an empty
        // attribute.
        for (const auto& [tipo, valor] : campos)
            if (!valor->isEmpty())
                HPDF_SetInfoAttr(pdf_, tipo, Utf8ToWin1252(valor->toStdString()).c_str());
    }

    // Opens a page and draws its items in list order, so a later item covers an earlier one. Size
    // and offsets are set first because X and Y depend on them.
    void Pagina(const TPreparedPage& pagina) {
        page_ = HPDF_AddPage(pdf_);
        EstadoRestaurado(); // every page starts from the default state
        fonte_ = nullptr;
        altura_ = pagina.Height * kPontosPorMm;
        HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(pagina.Width * kPontosPorMm));
        HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(altura_));
        // Items keep the coordinates they were laid out with. If the margins were changed
        // afterwards, everything moves by the difference: laid out with 5 mm on the left and now 8
        // mm, each item goes 3 mm to the right.
        dx_ = pagina.Margins.Left - pagina.LaidMargins.Left;
        dy_ = pagina.Margins.Top - pagina.LaidMargins.Top;
        for (const TPreparedItem& item : pagina.Items) {
            if (const auto* texto = std::get_if<TPreparedText>(&item))
                Texto(*texto);
            else if (const auto* figura = std::get_if<TPreparedPicture>(&item))
                Figura(*figura);
            else if (const auto* linha = std::get_if<TPreparedLine>(&item))
                Linha(linha->From, linha->To, linha->Width, linha->Color);
        }
    }

    // The recorded error is tested before saving, so a document whose drawing failed is not
    // written, and again afterwards for errors raised by the save itself.
    void Gravar(const std::string& arquivo) {
        if (erro_.codigo != HPDF_OK || HPDF_SaveToFile(pdf_, arquivo.c_str()) != HPDF_OK ||
            erro_.codigo != HPDF_OK)
            throw EReportError("Não foi possível gravar o arquivo PDF \"" + arquivo + "\".");
    }

private:
    double X(double mm) const { return (mm + dx_) * kPontosPorMm; }
    // PDF's vertical axis grows upwards. On a page 100 mm high (283.5 points), 10 mm from the top
    // becomes 283.5 - 28.3 = 255.1 points.
    double Y(double mm) const { return altura_ - (mm + dy_) * kPontosPorMm; }

    // Only bold and italic choose the face; the font's name plays no part here. Texto makes up for
    // narrow faces with the horizontal scale.
    HPDF_Font Fonte(const TReportFont& fonte) {
        const char* nome = fonte.Bold ? (fonte.Italic ? "Helvetica-BoldOblique" : "Helvetica-Bold")
                                      : (fonte.Italic ? "Helvetica-Oblique" : "Helvetica");
        auto it = fontes_.find(nome);
        if (it == fontes_.end())
            it = fontes_.emplace(nome, HPDF_GetFont(pdf_, nome, "WinAnsiEncoding")).first;
        return it->second;
    }

    static void Cor(HPDF_Page page, const QColor& cor, bool preenchimento) {
        const auto r = static_cast<HPDF_REAL>(cor.redF());
        const auto g = static_cast<HPDF_REAL>(cor.greenF());
        const auto b = static_cast<HPDF_REAL>(cor.blueF());
        if (preenchimento)
            HPDF_Page_SetRGBFill(page, r, g, b);
        else
            HPDF_Page_SetRGBStroke(page, r, g, b);
    }

    // Measures with the font and size now set on the page, so FonteETamanho must have run. The
    // library's width ignores horizontal scaling, which is applied here: 100 points at a scale of
    // 82 give 82.
    double Largura(const std::string& texto, double escala) const {
        return HPDF_Page_TextWidth(page_, texto.c_str()) * escala / 100;
    }

    // Lines at word boundaries, and inside a word only when the word alone is too wide.
    std::vector<std::string> Quebrar(const std::string& texto, double largura, bool quebrar,
                                     double escala) const {
        // The text is first cut into paragraphs at its line breaks, then each paragraph is wrapped
        // to the width if wrapping is on.
        std::vector<std::string> linhas;
        std::vector<std::string> paragrafos;
        std::string atual;
        for (size_t i = 0; i < texto.size(); ++i) {
            const char c = texto[i];
            if (c == '\r' || c == '\n') {
                paragrafos.push_back(atual);
                atual.clear();
                // A pair of different break characters counts as one break, two equal ones as two:
                // "a\r\nb" gives two paragraphs, "a\n\nb" gives three with an empty one in the
                // middle.
                if (i + 1 < texto.size() && (texto[i + 1] == '\r' || texto[i + 1] == '\n') &&
                    texto[i + 1] != c)
                    ++i;
            } else {
                atual += c;
            }
        }
        // Added even when empty, so the result has at least one line.
        paragrafos.push_back(atual);
        for (const std::string& paragrafo : paragrafos) {
            // A paragraph that fits is kept untouched, leading spaces included; the word loop
            // below drops leading spaces.
            if (!quebrar || Largura(paragrafo, escala) <= largura) {
                linhas.push_back(paragrafo);
                continue;
            }
            std::string linha;
            size_t i = 0;
            while (i < paragrafo.size()) {
                size_t fim = paragrafo.find(' ', i);
                if (fim == std::string::npos)
                    fim = paragrafo.size();
                const std::string palavra = paragrafo.substr(i, fim - i);
                const std::string tentativa = linha.empty() ? palavra : linha + " " + palavra;
                if (Largura(tentativa, escala) <= largura) {
                    linha = tentativa;
                } else {
                    if (!linha.empty())
                        linhas.push_back(linha);
                    linha.clear();
                    // The word starts a new line and is split where it passes the width. The first
                    // character of a line is accepted even if it is too wide alone, so no empty
                    // line is added and the loop moves on. What remains stays in linha, and the
                    // next word may join it.
                    for (const char c : palavra) {
                        if (!linha.empty() && Largura(linha + c, escala) > largura) {
                            linhas.push_back(linha);
                            linha.clear();
                        }
                        linha += c;
                    }
                }
                i = fim + 1;
            }
            linhas.push_back(linha);
        }
        return linhas;
    }

    // Paints background, text and frame in that order, so the text is not hidden by its fill and
    // the frame lies on top.
    void Texto(const TPreparedText& t) {
        const QRectF& r = t.Rect;
        if (t.Fill.isValid()) {
            Preencher(t.Fill);
            HPDF_Page_Rectangle(page_, X(r.left()), Y(r.bottom()), r.width() * kPontosPorMm,
                                r.height() * kPontosPorMm);
            HPDF_Page_Fill(page_);
        }
        if (!t.Text.isEmpty()) {
            const TMetricas& m = MetricasDe(t.Font);
            const double escala = t.Font.Name.contains("Narrow") ? kEscalaNarrow : 100;
            // Must come before Quebrar and the measuring below, which use the page's current font.
            // It also comes before the graphics state is saved, so the restore brings back this
            // same font and the remembered one stays true.
            FonteETamanho(Fonte(t.Font), m.Tamanho);
            const double largura = (r.width() - 2 * t.Padding) * kPontosPorMm;
            const std::vector<std::string> linhas =
                Quebrar(Utf8ToWin1252(t.Text.toStdString()), largura, t.WordWrap, escala);
            const double entreLinhas = m.Altura + t.LineSpacing * kPontosPorMm;
            // There is one gap fewer than there are lines: three lines of 10 points with 2 between
            // them take 12 * 3 - 2 = 34.
            const double total =
                entreLinhas * static_cast<double>(linhas.size()) - t.LineSpacing * kPontosPorMm;
            double topo = Y(r.top());
            const double caixa = r.height() * kPontosPorMm;
            // Moving down means subtracting. When the text is taller than its box the difference
            // is negative and the text starts above the box, where the clip cuts it.
            if (t.VAlign == TVerticalAlign::Center)
                topo -= (caixa - total) / 2;
            else if (t.VAlign == TVerticalAlign::Bottom)
                topo -= caixa - total;

            // Each line measured once, unscaled; its widths at any scale follow from that.
            std::vector<double> medidas(linhas.size());
            for (size_t i = 0; i < linhas.size(); ++i)
                medidas[i] = HPDF_Page_TextWidth(page_, linhas[i].c_str());
            // A line wider than its box (a shrinking one is drawn narrower instead), each
            // with its own scale.
            std::vector<double> escalas(linhas.size(), escala);
            // The 0.1 point of slack keeps rounding differences from triggering a clip.
            bool transborda = total > caixa + 0.1;
            for (size_t i = 0; i < linhas.size(); ++i) {
                const double natural = medidas[i] * escala / 100;
                if (t.Shrink && natural > largura && largura > 0)
                    escalas[i] = escala * largura / natural;
                else
                    transborda = transborda || natural > largura + 0.1;
            }
            // Only a text that would overflow its box is cut to it: the clip costs more than
            // the text.
            if (transborda) {
                // The clip has to be set before the text object opens, since PDF allows no path
                // operators inside one. EndPath drops the rectangle without painting it.
                HPDF_Page_GSave(page_);
                HPDF_Page_Rectangle(page_, X(r.left()), Y(r.bottom()), r.width() * kPontosPorMm,
                                    caixa);
                HPDF_Page_Clip(page_);
                HPDF_Page_EndPath(page_);
            }
            Preencher(t.Font.Color);
            HPDF_Page_BeginText(page_);
            for (size_t i = 0; i < linhas.size(); ++i) {
                EscalaHorizontal(escalas[i]);
                double x = X(r.left() + t.Padding);
                // Space left over at this line's own scale. It is zero for a shrunk line, so
                // alignment does not move it.
                const double sobra = largura - medidas[i] * escalas[i] / 100;
                if (t.Align == THorizontalAlign::Center)
                    x += sobra / 2;
                else if (t.Align == THorizontalAlign::Right)
                    x += sobra;
                // TextOut places the baseline, so the ascent is taken from the top of the line.
                const double base = topo - static_cast<double>(i) * entreLinhas - m.Ascendente;
                HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(base),
                                  linhas[i].c_str());
            }
            HPDF_Page_EndText(page_);
            if (transborda) {
                HPDF_Page_GRestore(page_);
                EstadoRestaurado();
            }
        }
        // Drawn once the clip is gone; otherwise the outer half of the border would be cut off.
        Moldura(r, t.Frame);
    }

    // The page's graphics state, set only when it changes: a receipt's texts share a few.
    void Preencher(const QColor& cor) {
        if (preenchimento_ == cor)
            return;
        Cor(page_, cor, true);
        preenchimento_ = cor;
    }
    void FonteETamanho(HPDF_Font fonte, double tamanho) {
        if (fonte == fonte_ && tamanho == tamanho_)
            return;
        HPDF_Page_SetFontAndSize(page_, fonte, static_cast<HPDF_REAL>(tamanho));
        fonte_ = fonte;
        tamanho_ = tamanho;
    }
    void EscalaHorizontal(double escala) {
        if (escala == escala_)
            return;
        HPDF_Page_SetHorizontalScalling(page_, static_cast<HPDF_REAL>(escala));
        escala_ = escala;
    }
    // After a restore the colour and scale are those of before the save: unknown here.
    void EstadoRestaurado() {
        // An invalid colour and a negative scale match no real value, so the next valid request is
        // sent to the page.
        preenchimento_ = QColor();
        escala_ = -1;
    }

    // Each run of dark pixels a filled rectangle: a QR code stays exact at any resolution.
    void Modulos(const TPreparedPicture& f) {
        // Pixels are mapped to millimetres of the target: 50 pixels over 25 mm give 0.5 mm each,
        // so a run at x 4 and 6 pixels wide starts 2 mm in and is 3 mm wide. The run's lower edge
        // is passed to Y because PDF rectangles grow upwards.
        const QRectF alvo = PictureTarget(f);
        const double sx = alvo.width() / f.Image.width();
        const double sy = alvo.height() / f.Image.height();
        Preencher(Qt::black);
        for (const QRect& trecho : DarkRuns(f.Image))
            HPDF_Page_Rectangle(
                page_, static_cast<HPDF_REAL>(X(alvo.left() + trecho.x() * sx)),
                static_cast<HPDF_REAL>(Y(alvo.top() + (trecho.y() + trecho.height()) * sy)),
                static_cast<HPDF_REAL>(trecho.width() * sx * kPontosPorMm),
                static_cast<HPDF_REAL>(trecho.height() * sy * kPontosPorMm));
        HPDF_Page_Fill(page_);
    }

    // A null image or an empty box draws nothing but the frame.
    void Figura(const TPreparedPicture& f) {
        const QRectF& caixa = f.Rect;
        if (f.Modules && !f.Image.isNull() && caixa.width() > 0 && caixa.height() > 0) {
            Modulos(f);
        } else if (!f.Image.isNull() && caixa.width() > 0 && caixa.height() > 0) {
            QRectF alvo = caixa;
            // Without KeepAspect the picture is stretched over the box. With it, 200 x 100 pixels
            // in a 40 x 40 mm box become 40 x 20 mm, at the top left or, if centred, 10 mm lower.
            if (f.KeepAspect) {
                const QSizeF tamanho =
                    QSizeF(f.Image.size()).scaled(caixa.size(), Qt::KeepAspectRatio);
                alvo = QRectF(caixa.topLeft(), tamanho);
                if (f.Center)
                    alvo.moveCenter(caixa.center());
            }
            HPDF_Image imagem = Imagem(f.Image);
            if (imagem != nullptr)
                HPDF_Page_DrawImage(page_, imagem, static_cast<HPDF_REAL>(X(alvo.left())),
                                    static_cast<HPDF_REAL>(Y(alvo.bottom())),
                                    static_cast<HPDF_REAL>(alvo.width() * kPontosPorMm),
                                    static_cast<HPDF_REAL>(alvo.height() * kPontosPorMm));
        }
        Moldura(caixa, f.Frame);
    }

    // Copies of a QImage that share pixels have the same cache key, so a picture repeated on
    // several pages is stored once in the file. A failed load is remembered as null and not tried
    // again.
    HPDF_Image Imagem(const QImage& origem) {
        auto it = imagens_.find(origem.cacheKey());
        if (it != imagens_.end())
            return it->second;
        const QImage rgb = origem.convertToFormat(QImage::Format_RGB888);
        std::vector<HPDF_BYTE> bytes;
        bytes.reserve(static_cast<size_t>(rgb.width() * rgb.height() * 3));
        // Copied row by row because QImage pads rows to four bytes: 5 pixels use 15 bytes of a 16
        // byte row, and libharu expects them packed.
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* linha = rgb.constScanLine(y);
            bytes.insert(bytes.end(), linha, linha + rgb.width() * 3);
        }
        HPDF_Image imagem =
            HPDF_LoadRawImageFromMem(pdf_, bytes.data(), static_cast<HPDF_UINT>(rgb.width()),
                                     static_cast<HPDF_UINT>(rgb.height()), HPDF_CS_DEVICE_RGB, 8);
        imagens_.emplace(origem.cacheKey(), imagem);
        return imagem;
    }

    void Linha(const QPointF& de, const QPointF& ate, double largura, const QColor& cor) {
        Cor(page_, cor, false);
        // A width of zero still gives a visible line, at least 0.1 point thick.
        HPDF_Page_SetLineWidth(page_,
                               static_cast<HPDF_REAL>(std::max(0.1, largura * kPontosPorMm)));
        HPDF_Page_MoveTo(page_, static_cast<HPDF_REAL>(X(de.x())),
                         static_cast<HPDF_REAL>(Y(de.y())));
        HPDF_Page_LineTo(page_, static_cast<HPDF_REAL>(X(ate.x())),
                         static_cast<HPDF_REAL>(Y(ate.y())));
        HPDF_Page_Stroke(page_);
    }

    void Moldura(const QRectF& r, const TReportFrame& m) {
        if (!m.Any())
            return;
        if (m.Top)
            Linha(r.topLeft(), r.topRight(), m.Width, m.Color);
        if (m.Bottom)
            Linha(r.bottomLeft(), r.bottomRight(), m.Width, m.Color);
        if (m.Left)
            Linha(r.topLeft(), r.bottomLeft(), m.Width, m.Color);
        if (m.Right)
            Linha(r.topRight(), r.bottomRight(), m.Width, m.Color);
    }

    // Declared before pdf_ so that it is already initialised when HPDF_New receives its address.
    TErroPdf erro_;
    HPDF_Doc pdf_;
    HPDF_Page page_ = nullptr;
    double altura_ = 0;
    double dx_ = 0;
    double dy_ = 0;
    std::map<std::string, HPDF_Font> fontes_;
    QColor preenchimento_; // invalid: not known
    HPDF_Font fonte_ = nullptr;
    double tamanho_ = 0;
    double escala_ = -1;
    std::map<qint64, HPDF_Image> imagens_;
};

} // namespace

// Empty input is refused before a document is created. The writer is a local object, so the
// document is released even when saving throws.
void GravarPdfDANFE(const TPreparedPages& pages, const std::string& fileName,
                    const TPdfMetadata& metadata) {
    if (pages.Empty())
        throw EReportError("Não há páginas preparadas para gravar em \"" + fileName + "\".");
    TEscritor escritor;
    escritor.Metadados(metadata);
    for (int i = 0; i < pages.Count(); ++i)
        escritor.Pagina(pages.Page(i));
    escritor.Gravar(fileName);
}
