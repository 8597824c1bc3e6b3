// Logos of the import sources and the product mark, drawn for this program.

const fmt = (n: number) => (Math.round(n * 100) / 100).toString();

/** A filled band of `thickness` from p to q. */
function band([px, py]: [number, number], [qx, qy]: [number, number], thickness: number): string {
  const len = Math.hypot(qx - px, qy - py) || 1;
  const nx = (-(qy - py) / len) * (thickness / 2);
  const ny = ((qx - px) / len) * (thickness / 2);
  const pts: [number, number][] = [
    [px + nx, py + ny],
    [qx + nx, qy + ny],
    [qx - nx, qy - ny],
    [px - nx, py - ny],
  ];
  return `M${pts.map(([x, y]) => `${fmt(x)} ${fmt(y)}`).join('L')}Z`;
}

function circle(cx: number, cy: number, r: number): string {
  return `M${fmt(cx - r)} ${fmt(cy)}a${fmt(r)} ${fmt(r)} 0 1 0 ${fmt(2 * r)} 0a${fmt(r)} ${fmt(r)} 0 1 0 ${fmt(-2 * r)} 0Z`;
}

function graphqlLogo(): string {
  const centre = 50;
  const radius = 38;
  const vertices: [number, number][] = [0, 1, 2, 3, 4, 5].map((i) => {
    const angle = ((-90 + i * 60) * Math.PI) / 180;
    return [centre + radius * Math.cos(angle), centre + radius * Math.sin(angle)];
  });
  const parts: string[] = [];
  for (let i = 0; i < 6; i++) parts.push(band(vertices[i], vertices[(i + 1) % 6], 3.2));
  for (const [a, b] of [
    [0, 2],
    [2, 4],
    [4, 0],
  ] as const)
    parts.push(band(vertices[a], vertices[b], 3.2));
  for (const [x, y] of vertices) parts.push(circle(x, y, 7));
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" fill="#e10098"><path d="${parts.join('')}"/></svg>`;
}

/** The GraphQL logo as SVG text. */
export const graphqlLogoSvg = graphqlLogo();

/** An orange disc with a white orbit and satellite: the Postman source of the import dialog. */
export const postmanLogoSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">' +
  '<circle cx="256" cy="256" r="256" fill="#FF6C37"/>' +
  '<path d="M387.06 164.23A160 78 -35 1 0 124.94 347.77A160 78 -35 1 0 387.06 164.23Z" fill="none" stroke="#FFFFFF" stroke-width="26"/>' +
  '<circle cx="256" cy="256" r="54" fill="#FFFFFF"/>' +
  '<circle cx="387" cy="164" r="34" fill="#FFFFFF"/>' +
  '</svg>';

/** A green disc with braces: the OpenAPI source of the import dialog. */
export const openApiLogoSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128">' +
  '<circle cx="64" cy="64" r="62" fill="#6BA539"/>' +
  '<path d="M50 34c-10 0-14 5-14 13v8c0 5-3 9-9 9 6 0 9 4 9 9v8c0 8 4 13 14 13M78 34c10 0 14 5 14 13v8c0 5 3 9 9 9-6 0-9 4-9 9v8c0 8-4 13-14 13" fill="none" stroke="#FFFFFF" stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>' +
  '<circle cx="64" cy="64" r="8" fill="#FFFFFF"/>' +
  '</svg>';

/** The product mark: a flame-like curl on an orange gradient tile. */
export const tivoroMarkSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1200 1200">' +
  '<defs><linearGradient id="tivoro-mark-gradient" x1="0" y1="0" x2="1" y2="1">' +
  '<stop offset="0" stop-color="#FFB347"/><stop offset="1" stop-color="#E04000"/></linearGradient></defs>' +
  '<rect x="0" y="0" width="1200" height="1200" rx="270" fill="url(#tivoro-mark-gradient)"/>' +
  '<path d="M330 360h540a50 50 0 0 1 50 50v40a50 50 0 0 1-50 50H680v380a60 60 0 0 1-60 60h-40a60 60 0 0 1-60-60V500H330a50 50 0 0 1-50-50v-40a50 50 0 0 1 50-50Z" fill="#FFFFFF"/>' +
  '</svg>';
