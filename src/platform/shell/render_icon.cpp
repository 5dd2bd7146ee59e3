// render_icon SVG SIZE OUT: draws the program's SVG icon into a square of
// SIZE pixels, as the icon's own engine draws it. OUT.png is a PNG, for the
// icon themes' fixed-size folders; OUT.cpp a C++ source that defines
// Shell::kWindowIconSIZE, the premultiplied ARGB pixels row by row, for the
// window's icon. A build tool, not installed.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

namespace {

bool WritePixels(const QImage& image, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&file);
  const QString name = QStringLiteral("kWindowIcon%1").arg(image.width());
  out << "// Drawn by render_icon from the program's SVG icon.\n#include <cstdint>\n\n"
      << "namespace Shell {\n\nextern const uint32_t " << name << "[];\nconst uint32_t " << name
      << "[] = {\n";
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      out << QStringLiteral("0x%1u,").arg(row[x], 8, 16, QLatin1Char('0'));
    out << '\n';
  }
  out << "};\n\n}  // namespace Shell\n";
  out.flush();
  return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_icon SVG SIZE OUT.png|OUT.cpp\n");
    return 64;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_icon: %s: not a readable SVG\n", argv[1]);
    return 1;
  }
  bool ok = false;
  const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
  if (!ok || size < 1 || size > 1024) {
    std::fprintf(stderr, "render_icon: %s: not a size in pixels (1..1024)\n", argv[2]);
    return 64;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  painter.end();
  const QString out = QString::fromLocal8Bit(argv[3]);
  const bool written = out.endsWith(QStringLiteral(".cpp")) ? WritePixels(image, out)
                                                            : image.save(out, "PNG");
  if (!written) {
    std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
