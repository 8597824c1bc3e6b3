import type { Collection } from '../../store/types';
import { exportTimeText, safeExportFileName, saveTextFile, type SaveResult } from './exportFile';
import { generateOpenApiJson, generateOpenApiYaml, type SpecFormat, type SpecVersion } from './openApiGenerator';

export function openApiFileName(name: string, format: SpecFormat, now?: Date): string {
  return `openapi-${safeExportFileName(name)}-${exportTimeText(now)}.${format}`;
}

/** Generates and saves the document; never throws. */
export async function exportOpenApiSpecToFile(collection: Collection, format: SpecFormat, version: SpecVersion): Promise<SaveResult> {
  let content: string;
  try {
    content = format === 'json' ? generateOpenApiJson(collection, version) : generateOpenApiYaml(collection, version);
  } catch (error) {
    return { success: false, error: error instanceof Error && error.message ? error.message : 'Export failed' };
  }
  const filter = format === 'json' ? { name: 'JSON', extensions: ['json'] } : { name: 'YAML', extensions: ['yaml'] };
  return saveTextFile(content, openApiFileName(collection.name, format), filter);
}
