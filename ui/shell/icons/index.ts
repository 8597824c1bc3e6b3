/*! Line icons adapted from lucide-static (https://lucide.dev), ISC License,
 *  Copyright (c) Lucide Icons and Contributors. */
import box from 'lucide-static/icons/box.svg?raw';
import squareTerminal from 'lucide-static/icons/square-terminal.svg?raw';
import copy from 'lucide-static/icons/copy.svg?raw';
import cookie from 'lucide-static/icons/cookie.svg?raw';
import download from 'lucide-static/icons/download.svg?raw';
import globe from 'lucide-static/icons/globe.svg?raw';
import funnel from 'lucide-static/icons/funnel.svg?raw';
import history from 'lucide-static/icons/history.svg?raw';
import importIcon from 'lucide-static/icons/import.svg?raw';
import plus from 'lucide-static/icons/plus.svg?raw';
import circlePlay from 'lucide-static/icons/circle-play.svg?raw';
import settings from 'lucide-static/icons/settings.svg?raw';
import briefcase from 'lucide-static/icons/briefcase.svg?raw';
import vault from 'lucide-static/icons/vault.svg?raw';
import brushCleaning from 'lucide-static/icons/brush-cleaning.svg?raw';
import minus from 'lucide-static/icons/minus.svg?raw';
import terminal from 'lucide-static/icons/terminal.svg?raw';
import chevronDown from 'lucide-static/icons/chevron-down.svg?raw';
import chevronUp from 'lucide-static/icons/chevron-up.svg?raw';
import chevronRight from 'lucide-static/icons/chevron-right.svg?raw';
import fileCheck from 'lucide-static/icons/file-check.svg?raw';
import rotateCcw from 'lucide-static/icons/rotate-ccw.svg?raw';
import checkCheck from 'lucide-static/icons/check-check.svg?raw';
import listX from 'lucide-static/icons/list-x.svg?raw';
import lock from 'lucide-static/icons/lock.svg?raw';
import send from 'lucide-static/icons/send.svg?raw';
import pin from 'lucide-static/icons/pin.svg?raw';
import flame from 'lucide-static/icons/flame.svg?raw';
import check from 'lucide-static/icons/check.svg?raw';
import search from 'lucide-static/icons/search.svg?raw';
import x from 'lucide-static/icons/x.svg?raw';
import panelLeft from 'lucide-static/icons/panel-left.svg?raw';
import folder from 'lucide-static/icons/folder.svg?raw';
import externalLink from 'lucide-static/icons/external-link.svg?raw';
import monitor from 'lucide-static/icons/monitor.svg?raw';
import keyboard from 'lucide-static/icons/keyboard.svg?raw';
import palette from 'lucide-static/icons/palette.svg?raw';
import database from 'lucide-static/icons/database.svg?raw';
import gitBranch from 'lucide-static/icons/git-branch.svg?raw';
import ellipsis from 'lucide-static/icons/ellipsis.svg?raw';
import star from 'lucide-static/icons/star.svg?raw';
import shieldCheck from 'lucide-static/icons/shield-check.svg?raw';
import scrollText from 'lucide-static/icons/scroll-text.svg?raw';
import info from 'lucide-static/icons/info.svg?raw';
import slidersHorizontal from 'lucide-static/icons/sliders-horizontal.svg?raw';
import { createSvgIcon, parseSvg } from './createSvgIcon';
import { badgeSvg } from './methodBadges';
import { openApiLogoSvg, postmanLogoSvg, tivoroMarkSvg } from './logos';

export { createSvgIcon, SvgIconBase, type SvgIcon, type SvgIconProps } from './createSvgIcon';
export { graphqlLogoSvg } from './logos';

const LINE_BOX = 20;

/**
 * The line icons are drawn on a 24-unit grid; they are scaled into the icon
 * set's 20 by 20 view box, keeping their strokes in the current text colour.
 */
export function lineIconSvg(raw: string, strokeWidth?: number): string {
  const { attrs, inner } = parseSvg(raw);
  const source = Number((attrs.viewBox ?? '0 0 24 24').split(/\s+/)[2]) || 24;
  const scale = Math.round((LINE_BOX / source) * 1e6) / 1e6;
  const width = strokeWidth ?? attrs['stroke-width'] ?? 2;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${LINE_BOX} ${LINE_BOX}" fill="none" stroke="currentColor"` +
    ` stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"><g transform="scale(${scale})">${inner}</g></svg>`
  );
}

const line = (raw: string, name: string, strokeWidth?: number) => createSvgIcon(lineIconSvg(raw, strokeWidth), name);

export const IconBox = line(box, 'IconBox', 1.5);
export const IconConsole = line(squareTerminal, 'IconConsole');
export const IconCopy = line(copy, 'IconCopy');
export const IconCookie = line(cookie, 'IconCookie');
export const IconDownload = line(download, 'IconDownload');
export const IconEnvironment = line(globe, 'IconEnvironment');
export const IconFilter = line(funnel, 'IconFilter');
export const IconHistory = line(history, 'IconHistory');
export const IconImport = line(importIcon, 'IconImport');
export const IconPlus = line(plus, 'IconPlus');
export const IconRunner = line(circlePlay, 'IconRunner');
export const IconSettings = line(settings, 'IconSettings');
export const IconWorkspace = line(briefcase, 'IconWorkspace');
export const IconVault = line(vault, 'IconVault');
export const IconBrushCleaning = line(brushCleaning, 'IconBrushCleaning');
export const IconMinus = line(minus, 'IconMinus');
export const IconTerminal = line(terminal, 'IconTerminal');
export const IconDecrease = line(chevronDown, 'IconDecrease');
export const IconIncrease = line(chevronUp, 'IconIncrease');
export const IconExample = line(fileCheck, 'IconExample');
export const IconReset = line(rotateCcw, 'IconReset');
export const IconCheckAll = line(checkCheck, 'IconCheckAll');
export const IconUncheckAll = line(listX, 'IconUncheckAll');
export const IconLocked = line(lock, 'IconLocked');
export const IconRequest = line(send, 'IconRequest');
export const IconPin = line(pin, 'IconPin');

export const IconPostman = createSvgIcon(postmanLogoSvg, 'IconPostman');
export const IconTivoro = createSvgIcon(tivoroMarkSvg, 'IconTivoro');
export const IconOpenApi = createSvgIcon(openApiLogoSvg, 'IconOpenApi');

// Small glyphs of the shell's own controls.
export const IconFlame = line(flame, 'IconFlame');
export const IconCheck = line(check, 'IconCheck');
export const IconSearch = line(search, 'IconSearch');
export const IconClose = line(x, 'IconClose');
export const IconChevronDown = line(chevronDown, 'IconChevronDown');
export const IconChevronRight = line(chevronRight, 'IconChevronRight');
export const IconSidebar = line(panelLeft, 'IconSidebar');
export const IconFolder = line(folder, 'IconFolder');

export type MethodName = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE' | 'HEAD' | 'OPTIONS';

interface BadgeSpec {
  colour: string;
  compact: { text: string; width: number; height: number };
  full: { text: string; width: number; height: number; colour?: string };
}

/** Colours, badge texts and view boxes of the method badges. */
export const METHOD_BADGES: Record<MethodName, BadgeSpec> = {
  GET: { colour: '#16CB58', compact: { text: 'GET', width: 206, height: 87 }, full: { text: 'GET', width: 206, height: 87 } },
  POST: { colour: '#348DFB', compact: { text: 'POST', width: 273, height: 87 }, full: { text: 'POST', width: 273, height: 87 } },
  PUT: {
    colour: '#FF831E',
    compact: { text: 'PUT', width: 201, height: 86 },
    full: { text: 'PUT', width: 201, height: 86, colour: '#FF933A' },
  },
  PATCH: { colour: '#F2BF3A', compact: { text: 'PAT', width: 201, height: 84 }, full: { text: 'PATCH', width: 347, height: 87 } },
  DELETE: { colour: '#F24F4F', compact: { text: 'DEL', width: 201, height: 84 }, full: { text: 'DELETE', width: 417, height: 84 } },
  HEAD: { colour: '#B163FF', compact: { text: 'HEAD', width: 278, height: 84 }, full: { text: 'HEAD', width: 278, height: 84 } },
  OPTIONS: { colour: '#9CA3AF', compact: { text: 'OPT', width: 206, height: 87 }, full: { text: 'OPTIONS', width: 494, height: 87 } },
};

export const METHOD_COLORS: Record<MethodName, string> = Object.fromEntries(
  Object.entries(METHOD_BADGES).map(([m, badge]) => [m, badge.colour]),
) as Record<MethodName, string>;

const compactBadge = (m: MethodName, name: string) => {
  const { colour, compact } = METHOD_BADGES[m];
  return createSvgIcon(badgeSvg(compact.text, compact.width, compact.height, colour), name);
};
const fullBadge = (m: MethodName, name: string) => {
  const { colour, full } = METHOD_BADGES[m];
  return createSvgIcon(badgeSvg(full.text, full.width, full.height, full.colour ?? colour), name);
};

export const IconMethodGet = compactBadge('GET', 'IconMethodGet');
export const IconMethodPost = compactBadge('POST', 'IconMethodPost');
export const IconMethodPut = compactBadge('PUT', 'IconMethodPut');
export const IconMethodPatch = compactBadge('PATCH', 'IconMethodPatch');
export const IconMethodDelete = compactBadge('DELETE', 'IconMethodDelete');
export const IconMethodHead = compactBadge('HEAD', 'IconMethodHead');
export const IconMethodOptions = compactBadge('OPTIONS', 'IconMethodOptions');

export const IconMethodGetFull = fullBadge('GET', 'IconMethodGetFull');
export const IconMethodPostFull = fullBadge('POST', 'IconMethodPostFull');
export const IconMethodPutFull = fullBadge('PUT', 'IconMethodPutFull');
export const IconMethodPatchFull = fullBadge('PATCH', 'IconMethodPatchFull');
export const IconMethodDeleteFull = fullBadge('DELETE', 'IconMethodDeleteFull');
export const IconMethodHeadFull = fullBadge('HEAD', 'IconMethodHeadFull');
export const IconMethodOptionsFull = fullBadge('OPTIONS', 'IconMethodOptionsFull');

export const COMPACT_METHOD_ICONS = {
  GET: IconMethodGet,
  POST: IconMethodPost,
  PUT: IconMethodPut,
  PATCH: IconMethodPatch,
  DELETE: IconMethodDelete,
  HEAD: IconMethodHead,
  OPTIONS: IconMethodOptions,
} as const;

export const FULL_METHOD_ICONS = {
  GET: IconMethodGetFull,
  POST: IconMethodPostFull,
  PUT: IconMethodPutFull,
  PATCH: IconMethodPatchFull,
  DELETE: IconMethodDeleteFull,
  HEAD: IconMethodHeadFull,
  OPTIONS: IconMethodOptionsFull,
} as const;

// Settings navigation and dialog links.
export const IconExternalLink = line(externalLink, 'IconExternalLink');
export const IconMonitor = line(monitor, 'IconMonitor');
export const IconKeyboard = line(keyboard, 'IconKeyboard');
export const IconPalette = line(palette, 'IconPalette');
export const IconDatabase = line(database, 'IconDatabase');
export const IconGitBranch = line(gitBranch, 'IconGitBranch');
export const IconEllipsis = line(ellipsis, 'IconEllipsis');
export const IconStar = line(star, 'IconStar');
export const IconShieldCheck = line(shieldCheck, 'IconShieldCheck');
export const IconScrollText = line(scrollText, 'IconScrollText');
export const IconInfo = line(info, 'IconInfo');
export const IconSliders = line(slidersHorizontal, 'IconSliders');
