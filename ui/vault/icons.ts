// Line icons used only by the vault page; they load with its chunk.
import eye from 'lucide-static/icons/eye.svg?raw';
import eyeOff from 'lucide-static/icons/eye-off.svg?raw';
import shield from 'lucide-static/icons/shield.svg?raw';
import trash from 'lucide-static/icons/trash-2.svg?raw';
import upload from 'lucide-static/icons/upload.svg?raw';
import { createSvgIcon, lineIconSvg } from '../shell/icons';

export const IconShield = createSvgIcon(lineIconSvg(shield), 'IconShield');
export const IconEye = createSvgIcon(lineIconSvg(eye), 'IconEye');
export const IconEyeOff = createSvgIcon(lineIconSvg(eyeOff), 'IconEyeOff');
export const IconTrash = createSvgIcon(lineIconSvg(trash), 'IconTrash');
export const IconUpload = createSvgIcon(lineIconSvg(upload), 'IconUpload');
