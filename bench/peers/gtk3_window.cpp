// The same three controls on GTK 3.
#include <gtk/gtk.h>

// Places a read-only entry, a button and a label at fixed coordinates, then runs the GTK loop
// until the window is destroyed. The "destroy" handler is what ends gtk_main; without it the
// process would outlive its window.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), ".:: GTK ::.");
  gtk_window_set_default_size(GTK_WINDOW(window), 446, 90);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
  // This sets a minimum, so the theme can still make the entry larger.
  gtk_widget_set_size_request(entry, 241, 27);
  gtk_fixed_put(GTK_FIXED(fixed), entry, 32, 34);
  GtkWidget* button = gtk_button_new_with_label("Vendrolix");
  gtk_widget_set_size_request(button, 130, 28);
  gtk_fixed_put(GTK_FIXED(fixed), button, 279, 32);
  gtk_fixed_put(GTK_FIXED(fixed), gtk_label_new("Equipe Vendrolix"), 340, 69);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
