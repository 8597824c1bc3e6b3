/*! Line icons adapted from lucide-static (https://lucide.dev), ISC License,
 *  Copyright (c) Lucide Icons and Contributors. */
import bold from 'lucide-static/icons/bold.svg?raw';
import italic from 'lucide-static/icons/italic.svg?raw';
import code from 'lucide-static/icons/code.svg?raw';
import squareCode from 'lucide-static/icons/square-code.svg?raw';
import link from 'lucide-static/icons/link.svg?raw';
import eye from 'lucide-static/icons/eye.svg?raw';
import pencil from 'lucide-static/icons/pencil.svg?raw';
import fileText from 'lucide-static/icons/file-text.svg?raw';
import trash from 'lucide-static/icons/trash-2.svg?raw';
import { createSvgIcon, lineIconSvg } from '../shell/icons';

const line = (raw: string, name: string) => createSvgIcon(lineIconSvg(raw), name);

export const IconBold = line(bold, 'IconBold');
export const IconItalic = line(italic, 'IconItalic');
export const IconInlineCode = line(code, 'IconInlineCode');
export const IconCodeBlock = line(squareCode, 'IconCodeBlock');
export const IconLink = line(link, 'IconLink');
export const IconPreview = line(eye, 'IconPreview');
export const IconPencil = line(pencil, 'IconPencil');
export const IconDescription = line(fileText, 'IconDescription');
export const IconTrash = line(trash, 'IconTrash');
