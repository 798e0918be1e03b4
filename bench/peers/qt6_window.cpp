// The same three controls on Qt 6 Widgets.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// Places three child widgets at fixed positions in one window and runs the event loop, which ends
// when that window, the last one open, is closed.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(".:: Qt ::.");
  window.resize(446, 90);
  QLineEdit edit(&window);
  edit.setReadOnly(true);
  edit.setGeometry(32, 34, 241, 27);
  QPushButton button("Vendrolix", &window);
  button.setGeometry(279, 32, 130, 28);
  QLabel label("Equipe Vendrolix", &window);
  label.move(340, 69);
  window.show();
  return app.exec();
}
