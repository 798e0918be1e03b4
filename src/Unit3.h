// The main window: a read-only field that shows the public address, and the button
// that looks it up.
#pragma once

#include "forms.h"

class TForm3 : public TForm {
 public:
  TEdit* Edit1 = nullptr;
  TButton* Button2 = nullptr;
  TLabel* Label1 = nullptr;

  TForm3();
  void Button2Click(TObject* Sender);

 protected:
  void Loaded() override;
};

extern TForm3* Form3;

// What the field shows for a lookup's result.
std::string DisplayedText(const std::string& lookup_result);
