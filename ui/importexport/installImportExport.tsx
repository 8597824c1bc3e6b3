// Connects import and export to the rest of the page at start-up. Only the
// cURL reader is loaded now (a paste must be handled at once); exports and
// their dialog load on first use.
import { createRoot, type Root } from 'react-dom/client';
import { installCurlParser } from '../requests/editor/curlPaste';
import { registerSidebarIntegrations, type ExportAnswer } from '../sidebar/integrations';
import type { Collection, Folder, Request, Workspace } from '../store/types';
import { curlRequestChanges, isCurlCommand } from './curl/parseCurl';

let dialogRoot: Root | null = null;

function showDialog(node: React.ReactNode): void {
  if (!dialogRoot) {
    const host = document.createElement('div');
    host.dataset.testid = 'import-export-dialogs';
    document.body.append(host);
    dialogRoot = createRoot(host);
  }
  dialogRoot.render(node);
}

async function openSpecification(collection: Collection): Promise<void> {
  const { GenerateSpecificationDialog } = await import('./export/GenerateSpecificationDialog');
  const close = () => showDialog(null);
  showDialog(<GenerateSpecificationDialog key={collection.id} collection={collection} onClose={close} />);
}

export function installImportExport(workspaces: () => Workspace[]): void {
  installCurlParser({ isCurlCommand, parseCurlCommand: curlRequestChanges });
  registerSidebarIntegrations({
    exportItem: async (kind, item, collection): Promise<ExportAnswer> => {
      const exports = await import('./export/exportFile');
      if (kind === 'collection') return exports.exportCollectionToFile(item as Collection, workspaces());
      if (kind === 'folder') return exports.exportFolderToFile(collection, item as Folder, workspaces());
      return exports.exportRequestToFile(collection, item as Request, workspaces());
    },
    openSpecification: (collection) => void openSpecification(collection),
  });
}
