// The main window's one handler.
#include "Unit3.h"

#include "public_ip.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() : TForm("TForm3") {
  Publish("Edit1", Edit1);
  Publish("Button2", Button2);
  Publish("Label1", Label1);
  PublishHandler("Button2Click", [this](TObject* sender) { Button2Click(sender); });
}

// The field shows no label, and the credit label beside it must not name it: it is named
// for screen readers.
void TForm3::Loaded() { Edit1->AccessibleName = "Endereço IP público"; }

std::string DisplayedText(const std::string& lookup_result) {
  return lookup_result.empty() ? "Internet Desconectada" : lookup_result;
}

void TForm3::Button2Click(TObject* /*Sender*/) { Edit1->SetText(DisplayedText(GetPublicIP())); }
