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
//
// Any other type names a user or windowless control registered with RegisterControlClass; it
// takes the keys of every kind, and restores its own set from ControlRecord::persisted.
#include "platform/form.h"
