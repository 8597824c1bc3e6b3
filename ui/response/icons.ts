/*! Line icons adapted from lucide-static (https://lucide.dev), ISC License,
 *  Copyright (c) Lucide Icons and Contributors. */
import arrowDown from 'lucide-static/icons/arrow-down.svg?raw';
import arrowUp from 'lucide-static/icons/arrow-up.svg?raw';
import braces from 'lucide-static/icons/braces.svg?raw';
import eye from 'lucide-static/icons/eye.svg?raw';
import info from 'lucide-static/icons/info.svg?raw';
import loaderCircle from 'lucide-static/icons/loader-circle.svg?raw';
import network from 'lucide-static/icons/network.svg?raw';
import regex from 'lucide-static/icons/regex.svg?raw';
import save from 'lucide-static/icons/save.svg?raw';
import wrapText from 'lucide-static/icons/wrap-text.svg?raw';
import { createSvgIcon, lineIconSvg } from '../shell/icons';

const line = (raw: string, name: string) => createSvgIcon(lineIconSvg(raw), name);

export const IconArrowDown = line(arrowDown, 'IconArrowDown');
export const IconArrowUp = line(arrowUp, 'IconArrowUp');
export const IconFormat = line(braces, 'IconFormat');
export const IconPreview = line(eye, 'IconPreview');
export const IconInfo = line(info, 'IconInfo');
export const IconSpinner = line(loaderCircle, 'IconSpinner');
export const IconNetwork = line(network, 'IconNetwork');
export const IconRegex = line(regex, 'IconRegex');
export const IconSave = line(save, 'IconSave');
export const IconWrap = line(wrapText, 'IconWrap');
