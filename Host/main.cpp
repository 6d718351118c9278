// saverhost: loads a screen saver bundle and drives its views (to be built).
#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return 0;
}
