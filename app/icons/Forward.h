/*
 * Lets headers name the icon classes without including their full definitions.
 */
#pragma once

class IconHelper;
class IconPickerView;
class IconPickerViewDelegate;
class PDFView;
class UIImagePDF;
class UIViewImage;
