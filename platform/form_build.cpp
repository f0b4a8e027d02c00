// Forms from their stored data, and the design-mode save back into it.
//
// The runtime's own properties of a record (ControlRecord::properties). Keys compare without
// regard to case; an absent key leaves the node's default. Geometry is in twips, colours are
// colour references (0x00BBGGRR, or a system colour with the top bit set).
//
//   Every kind   "Left", "Top", "Width", "Height"     number, twips
//                "Visible", "Enabled"                 boolean (Timer: "Enabled" runs the timer)
//                "ToolTipText"                        text
//   Form         "Caption"                            text
//                "BackColor"                          integer
//   Panel        "BackColor"                          integer
//                "BorderStyle"                        integer, 0 none / 1 fixed single
//   Label        "Caption"                            text
//                "BackColor", "ForeColor"             integer
//                "BackStyle"                          integer, 0 transparent / 1 opaque
//                "Alignment"                          integer, 0 left / 1 right / 2 centre
//                "AutoSize", "WordWrap"               boolean
//                "FontName"                           text
//                "FontSize"                           number, points
//                "FontCharset"                        integer
//                "FontBold", "FontItalic", "FontUnderline"  boolean
//   PlainImage   "Picture"                            bytes of an image file (PNG, GIF, BMP, ICO)
//                "Stretch"                            boolean
//   Shape        "BorderColor"                        integer
//                "BorderWidth"                        integer, pixels
//   Timer        "Interval"                           integer, milliseconds
//   User control "ScaleMode"                          integer, 1 twips / 3 pixels
//                "BackColor"                          integer
//                "BackStyle"                          integer, 0 transparent / 1 opaque
//
// A form stored with "Left" or "Top" is shown there; without either it is centred on the screen.
// A form's "Visible" is not read: showing it is the program's decision.
//
// Any other type names a user or windowless control registered with RegisterControlClass; it
// takes the keys of every kind, and restores its own set from ControlRecord::persisted.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/form.h"
#include "platform/form_internal.h"

namespace tarvix {

namespace {

std::map<std::string, ControlCreator>& Registry() {
  static std::map<std::string, ControlCreator> creators;
  return creators;
}

// Geometry first (an auto-sized label then measures at its place), the kind's own values next,
// the states last.
void ApplyCommon(Node& node, const PropertyBag& bag) {
  node.Move(bag.ReadDouble("Left", node.Left()), bag.ReadDouble("Top", node.Top()),
            bag.ReadDouble("Width", node.Width()), bag.ReadDouble("Height", node.Height()));
  if (bag.Contains("ToolTipText")) node.SetToolTipText(bag.ReadText("ToolTipText", ""));
}

void ApplyStates(Node& node, const PropertyBag& bag) {
  if (bag.Contains("Visible")) node.SetVisible(bag.ReadBool("Visible", true));
  if (bag.Contains("Enabled")) node.SetEnabled(bag.ReadBool("Enabled", true));
}

void ApplyLabel(Label& label, const PropertyBag& bag) {
  FontSpec font = label.Font();
  font.name = bag.ReadText("FontName", font.name);
  font.size = bag.ReadDouble("FontSize", font.size);
  font.charset = bag.ReadInt32("FontCharset", font.charset);
  font.bold = bag.ReadBool("FontBold", font.bold);
  font.italic = bag.ReadBool("FontItalic", font.italic);
  font.underline = bag.ReadBool("FontUnderline", font.underline);
  label.SetFont(font);
  label.SetForeColor(bag.ReadInt32("ForeColor", label.ForeColor()));
  label.SetBackColor(bag.ReadInt32("BackColor", label.BackColor()));
  label.SetBackStyle(bag.ReadInt32("BackStyle", label.BackStyle()));
  label.SetAlignment(bag.ReadInt32("Alignment", label.Alignment()));
  label.SetWordWrap(bag.ReadBool("WordWrap", label.WordWrap()));
  label.SetCaption(bag.ReadText("Caption", label.Caption()));
  label.SetAutoSize(bag.ReadBool("AutoSize", label.AutoSize()));
}

void ApplyKind(Node& node, const PropertyBag& bag) {
  switch (node.Kind()) {
    case NodeKind::kForm: {
      auto& form = static_cast<Form&>(node);
      form.SetCaption(bag.ReadText("Caption", form.Caption()));
      form.SetBackColor(bag.ReadInt32("BackColor", form.BackColor()));
      break;
    }
    case NodeKind::kPanel: {
      auto& panel = static_cast<Panel&>(node);
      panel.SetBackColor(bag.ReadInt32("BackColor", panel.BackColor()));
      panel.SetBorderStyle(bag.ReadInt32("BorderStyle", panel.BorderStyle()));
      break;
    }
    case NodeKind::kUserControl: {
      auto& control = static_cast<UserControl&>(node);
      control.SetBackColor(bag.ReadInt32("BackColor", control.BackColor()));
      control.SetBackStyle(bag.ReadInt32("BackStyle", control.BackStyle()));
      const int32_t mode = bag.ReadInt32("ScaleMode", control.ScaleMode());
      if (mode == scale_mode::kTwips || mode == scale_mode::kPixels) control.SetScaleMode(mode);
      break;
    }
    case NodeKind::kLabel:
      ApplyLabel(static_cast<Label&>(node), bag);
      break;
    case NodeKind::kPlainImage: {
      auto& image = static_cast<PlainImage&>(node);
      image.SetStretch(bag.ReadBool("Stretch", image.Stretch()));
      if (auto bytes = bag.ReadBytes("Picture")) image.SetPicture(std::move(*bytes));
      break;
    }
    case NodeKind::kShape: {
      auto& shape = static_cast<Shape&>(node);
      shape.SetBorderColor(bag.ReadInt32("BorderColor", shape.BorderColor()));
      shape.SetBorderWidth(bag.ReadInt32("BorderWidth", shape.BorderWidth()));
      break;
    }
    case NodeKind::kTimer: {
      auto& timer = static_cast<Timer&>(node);
      const int32_t interval = bag.ReadInt32("Interval", static_cast<int32_t>(timer.Interval()));
      if (interval >= 0) timer.SetInterval(static_cast<uint32_t>(interval));
      break;
    }
    case NodeKind::kWindowless:
      break;
  }
}

std::unique_ptr<Node> CreateNode(const ControlRecord& record) {
  const std::string& type = record.type;
  if (type == "Panel") return std::make_unique<Panel>(record.name, record.index);
  if (type == "Label") return std::make_unique<Label>(record.name, record.index);
  if (type == "PlainImage") return std::make_unique<PlainImage>(record.name, record.index);
  if (type == "Shape") return std::make_unique<Shape>(record.name, record.index);
  if (type == "Timer") return std::make_unique<Timer>(record.name, record.index);
  return form_detail::CreateRegisteredControl(type, record.name, record.index);
}

const char* TypeName(const Node& node) {
  switch (node.Kind()) {
    case NodeKind::kForm: return "Form";
    case NodeKind::kPanel: return "Panel";
    case NodeKind::kLabel: return "Label";
    case NodeKind::kPlainImage: return "PlainImage";
    case NodeKind::kShape: return "Shape";
    case NodeKind::kTimer: return "Timer";
    case NodeKind::kUserControl: return static_cast<const UserControl&>(node).ClassName();
    case NodeKind::kWindowless: return static_cast<const WindowlessControl&>(node).ClassName();
  }
  return "";
}

// The runtime's properties of a node made in code (nodes from stored data keep what was read).
PropertyBag CurrentProperties(const Node& node) {
  PropertyBag bag;
  bag.Write("Left", node.Left());
  bag.Write("Top", node.Top());
  bag.Write("Width", node.Width());
  bag.Write("Height", node.Height());
  if (node.Kind() != NodeKind::kForm) bag.Write("Visible", node.Visible(), true);
  bag.Write("Enabled", node.Enabled(), true);
  bag.Write("ToolTipText", node.ToolTipText(), std::string());
  if (const auto* label = dynamic_cast<const Label*>(&node)) {
    bag.Write("Caption", label->Caption());
    bag.Write("FontName", label->Font().name);
    bag.Write("FontSize", label->Font().size);
    bag.Write("FontCharset", label->Font().charset);
    bag.Write("FontBold", label->Font().bold, false);
    bag.Write("ForeColor", label->ForeColor());
    bag.Write("BackColor", label->BackColor());
    bag.Write("BackStyle", label->BackStyle());
    bag.Write("Alignment", label->Alignment(), 0);
    bag.Write("WordWrap", label->WordWrap(), false);
    bag.Write("AutoSize", label->AutoSize(), false);
  } else if (const auto* form = dynamic_cast<const Form*>(&node)) {
    bag.Write("Caption", form->Caption());
    bag.Write("BackColor", form->BackColor());
  } else if (const auto* panel = dynamic_cast<const Panel*>(&node)) {
    bag.Write("BackColor", panel->BackColor());
    bag.Write("BorderStyle", panel->BorderStyle(), 0);
  } else if (const auto* shape = dynamic_cast<const Shape*>(&node)) {
    bag.Write("BorderColor", shape->BorderColor());
    bag.Write("BorderWidth", shape->BorderWidth(), 1);
  } else if (const auto* timer = dynamic_cast<const Timer*>(&node)) {
    bag.Write("Interval", static_cast<int32_t>(timer->Interval()));
  } else if (const auto* image = dynamic_cast<const PlainImage*>(&node)) {
    bag.Write("Stretch", image->Stretch(), false);
  } else if (const auto* control = dynamic_cast<const UserControl*>(&node)) {
    bag.Write("ScaleMode", control->ScaleMode(), scale_mode::kTwips);
  }
  return bag;
}

}  // namespace

void RegisterControlClass(const std::string& className, ControlCreator creator) {
  if (creator) {
    Registry()[className] = std::move(creator);
  } else {
    Registry().erase(className);
  }
}

namespace form_detail {

std::unique_ptr<Node> CreateRegisteredControl(const std::string& className, const std::string& name, int32_t index) {
  const auto it = Registry().find(className);
  if (it == Registry().end()) return nullptr;
  std::unique_ptr<Node> node = it->second(name, index);
  // Only user and windowless controls come from the registry.
  if (node != nullptr && node->Kind() != NodeKind::kUserControl && node->Kind() != NodeKind::kWindowless) return nullptr;
  return node;
}

}  // namespace form_detail

// A record's controls are made in order, each added to its container before it takes its
// properties (a control that joins its container's group finds its earlier siblings), then
// restores its persisted set, then gets its own children. An unknown type, or a child under a
// node that cannot hold one, fails the whole form.
class FormBuilder {
 public:
  static bool Build(Container& parent, const ControlRecord& record) {
    std::unique_ptr<Node> created = CreateNode(record);
    if (created == nullptr) return false;
    auto* container = dynamic_cast<Container*>(created.get());
    if (!record.children.empty() && container == nullptr) return false;
    created->stored_ = std::make_unique<PropertyBag>(record.properties);
    Node& node = *created;
    parent.AddChild(std::move(created));
    ApplyCommon(node, record.properties);
    ApplyKind(node, record.properties);
    ApplyStates(node, record.properties);
    Restore(node, record.persisted);
    for (const ControlRecord& child : record.children) {
      if (!Build(*container, child)) return false;
    }
    return true;
  }

  // A part of a user control: built the same way, but made by the control rather than stored
  // with the form.
  static bool BuildPart(Container& parent, const ControlRecord& record) {
    if (!Build(parent, record)) return false;
    parent.Children().back()->stored_.reset();
    return true;
  }

  static void Restore(Node& node, const PropertyBag& persisted) {
    auto* persistent = dynamic_cast<IPersistent*>(&node);
    if (persistent == nullptr) return;
    if (persisted.Empty()) {
      persistent->InitProperties();
    } else {
      persistent->ReadProperties(persisted);
    }
  }

  static ControlRecord Save(const Node& node) {
    ControlRecord record;
    record.type = TypeName(node);
    record.name = node.Name();
    record.index = node.Index();
    record.properties = node.stored_ != nullptr ? *node.stored_ : CurrentProperties(node);
    if (const auto* persistent = dynamic_cast<const IPersistent*>(&node)) persistent->WriteProperties(record.persisted);
    const auto* container = dynamic_cast<const Container*>(&node);
    if (container == nullptr) return record;
    for (const auto& child : container->Children()) {
      // A user control's own parts are made by the control, not stored with the form.
      if (node.Kind() == NodeKind::kUserControl && child->stored_ == nullptr) continue;
      record.children.push_back(Save(*child));
    }
    return record;
  }
};

bool UserControl::BuildParts(const ControlRecord& design) {
  for (const ControlRecord& part : design.children) {
    if (!FormBuilder::BuildPart(*this, part)) return false;
  }
  return true;
}

std::unique_ptr<Form> Form::FromFormData(const ControlRecord& record, bool designMode) {
  if (record.type != "Form") return nullptr;
  auto form = std::make_unique<Form>(record.name);
  form->designMode_ = designMode;
  form->stored_ = std::make_unique<PropertyBag>(record.properties);
  const PropertyBag& bag = record.properties;
  // Stored without a position, the form is centred when first shown.
  form->Move(bag.ReadDouble("Left", form->left_), bag.ReadDouble("Top", form->top_),
             bag.ReadDouble("Width", form->width_), bag.ReadDouble("Height", form->height_));
  form->positioned_ = bag.Contains("Left") || bag.Contains("Top");
  if (bag.Contains("ToolTipText")) form->SetToolTipText(bag.ReadText("ToolTipText", ""));
  ApplyKind(*form, bag);
  if (bag.Contains("Enabled")) form->SetEnabled(bag.ReadBool("Enabled", true));
  if (!designMode) form->EnsureWindow();
  for (const ControlRecord& child : record.children) {
    if (!FormBuilder::Build(*form, child)) return nullptr;
  }
  return form;
}

ControlRecord Form::SaveFormData() const { return FormBuilder::Save(*this); }

}  // namespace tarvix
