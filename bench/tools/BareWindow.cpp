// The toolkit's own floor for scripts/bench-start: a Qt Widgets application that shows one empty
// window and does nothing else. Its window class is its program name, corvane-bare-window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    return QApplication::exec();
}
