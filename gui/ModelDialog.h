// SPDX-License-Identifier: Apache-2.0
// An editor window over its model: it holds the model and the context,
// opens the model, leaves through the model's unsaved-changes rule, shows a
// refusal and runs Apply, so a dialog only lays out its widgets and binds
// them to the model's verbs.
#pragma once

#include "EditorDialog.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"

namespace kt3gui {

template <class Model>
class ModelDialog : public EditorDialog {
 public:
  ModelDialog(Model& model, const kt3editors::EditorContext& context, QWidget* parent, const char* objectName,
              const char* title, bool topMost)
      : EditorDialog(parent, objectName, title, topMost), model_(model), context_(context) {}

  // False when the operator left while the editor was opening (Abort after
  // a failed read); the launcher then does not show the window.
  bool opened() const { return opened_; }

 protected:
  // Call once the widgets exist; the dialog then shows model().form().
  bool openModel() {
    opened_ = model_.open(context_);
    return opened_;
  }
  bool mayClose() override { return model_.mayClose(context_); }
  void tell(const kt3editors::Refusal& refusal) {
    if (refusal) kt3editors::Show(context_.ui, *refusal);
  }
  void apply() {
    if (model_.apply(context_)) closeWithSuccess();
  }

  Model& model() { return model_; }
  const Model& model() const { return model_; }
  const kt3editors::EditorContext& context() const { return context_; }

 private:
  Model& model_;
  kt3editors::EditorContext context_;
  bool opened_ = false;
};

}  // namespace kt3gui
